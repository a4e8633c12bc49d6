// Settings file and log.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/AppServices.h"
#include "plugin/EngineHost.h"
#include "TestSupport.h"

namespace
{
// Each test gets its own scratch folder. The data folder inside it is not created here, so a first
// run must create it, and the log file lies outside it.
class AppServicesTest : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    juce::File data = scratch.folder.getChildFile("Quavel");
    juce::File settings = data.getChildFile("settings.json");
    juce::File logFile = scratch.folder.getChildFile("log.txt");
    juce::FileLogger log { logFile, "test" };

    nlohmann::json fileDocument() { return nlohmann::json::parse(settings.loadFileAsString().toStdString()); }

    // The folder is created first so that a settings file can exist before AppServices starts.
    void writeSettings(const std::string& text)
    {
        data.createDirectory();
        settings.replaceWithText(text);
    }
};

// A machine id counts only as a JSON string of decimal digits whose value lies between 0 and
// 32767. "1234" passes; "-1" fails on the sign, "40000" fails on the range, and an empty string
// fails before conversion.
bool isIdentifier(const nlohmann::json& value)
{
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long n = std::stol(text);
    return n >= 0 && n <= 32767;
}

// On a first run the file holds the identifier and nothing else. The services report the same id,
// no paths and no user file.
TEST_F(AppServicesTest, FirstRunCreatesFolderAndFileWithIdentifierOnly)
{
    AppServices services(&log, nullptr, data);
    ASSERT_TRUE(settings.existsAsFile());
    const auto doc = fileDocument();
    EXPECT_EQ(doc.size(), 1u);
    EXPECT_TRUE(isIdentifier(doc["randomMachineId"]));
    EXPECT_EQ(services.machineId(), doc["randomMachineId"].get<std::string>());
    EXPECT_FALSE(services.getOpenPath().has_value());
    EXPECT_FALSE(services.getSavePath().has_value());
    EXPECT_FALSE(services.hasUserFile);
}

// Keys the services do not know, such as theme and zoom, survive the identifier being added and
// every later write. Each setter writes the file at once.
TEST_F(AppServicesTest, ExistingFileKeepsItsKeysAndGainsAnIdentifier)
{
    writeSettings(R"({"openPath":"/home/singer/presets","theme":{"dark":true},"zoom":2})");
    AppServices services(&log, nullptr, data);
    EXPECT_EQ(services.getOpenPath().value_or(""), "/home/singer/presets");
    auto doc = fileDocument();
    EXPECT_EQ(doc["openPath"], "/home/singer/presets");
    EXPECT_TRUE(isIdentifier(doc["randomMachineId"]));

    services.setSavePath("/home/singer/presets/mine.json");
    doc = fileDocument();
    EXPECT_EQ(doc["savePath"], "/home/singer/presets/mine.json");
    EXPECT_EQ(services.getSavePath().value_or(""), "/home/singer/presets/mine.json");
    EXPECT_EQ(doc["theme"], nlohmann::json({ { "dark", true } }));
    EXPECT_EQ(doc["zoom"], 2);

    services.setOpenPath("/tmp");
    doc = fileDocument();
    EXPECT_EQ(doc["openPath"], "/tmp");
    EXPECT_EQ(doc["zoom"], 2);
}

// With an id already present, the raw text is compared, so even reformatting the same content
// would count as a rewrite.
TEST_F(AppServicesTest, ExistingIdentifierIsKeptAndFileNotRewritten)
{
    const std::string text = R"({"randomMachineId":"1234","savePath":"/a/b.json"})";
    writeSettings(text);
    AppServices services(&log, nullptr, data);
    EXPECT_EQ(services.machineId(), "1234");
    EXPECT_EQ(services.getSavePath().value_or(""), "/a/b.json");
    EXPECT_EQ(settings.loadFileAsString().toStdString(), text);
}

TEST_F(AppServicesTest, IdentifierIsDrawnAfreshForEveryInstallation)
{
    // Each run of the loop is a new installation. The process-wide generator
    // is put in the same state every time, as an unseeded one starts: the
    // identifiers must still differ, and that generator must not be touched.
    std::set<std::string> ids;
    for (int i = 0; i < 8; ++i)
    {
        ScratchFolder installation;
        std::srand(1);
        // rand() right after srand(1) yields expectedNext. Getting it again after construction
        // shows AppServices drew nothing from that generator, yet the eight fresh installations
        // must still give at least two different ids.
        const int expectedNext = std::rand();
        std::srand(1);
        AppServices services(&log, nullptr, installation.folder.getChildFile("Quavel"));
        EXPECT_EQ(std::rand(), expectedNext);
        EXPECT_TRUE(isIdentifier(services.machineId())) << services.machineId();
        ids.insert(services.machineId());
    }
    EXPECT_GT(ids.size(), 1u);
}

// Wrong-typed paths, a non-object and an empty file are handled like broken JSON. Their text is
// kept in settings.json.bad, replacing any older one, and a fresh file with only an id takes its
// place, with no paths read from the old one.
TEST_F(AppServicesTest, UnreadableFileIsSetAsideAndReplaced)
{
    const std::string cases[] = {
        "{\"openPath\": \"/x\", ",            // not JSON
        R"({"openPath": 42})",                // path of the wrong type
        R"({"savePath": ["/a"]})",
        R"([1, 2, 3])",                       // not an object
        "",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE(text);
        data.getChildFile("settings.json.bad").replaceWithText("older bad file");
        writeSettings(text);
        AppServices services(&log, nullptr, data);
        EXPECT_EQ(data.getChildFile("settings.json.bad").loadFileAsString().toStdString(), text);
        const auto doc = fileDocument();
        EXPECT_EQ(doc.size(), 1u);
        EXPECT_TRUE(isIdentifier(doc["randomMachineId"]));
        EXPECT_FALSE(services.getOpenPath().has_value());
        EXPECT_FALSE(services.getSavePath().has_value());
    }
}

// A setter does not recreate a deleted file. It prints the fixed message to stderr and writes
// nothing, yet keeps the new path in memory.
TEST_F(AppServicesTest, SaveAfterTheFileWasDeletedWritesNothing)
{
    AppServices services(&log, nullptr, data);
    ASSERT_TRUE(settings.deleteFile());
    ::testing::internal::CaptureStderr();
    services.setSavePath("/somewhere/x.json");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to create settings file for writing to.\n");
    EXPECT_FALSE(settings.exists());
    EXPECT_EQ(services.getSavePath().value_or(""), "/somewhere/x.json");
}

// Stderr is captured only to keep it out of the test output. The failure must reach the log file,
// and an id is still given although nothing can be stored.
TEST_F(AppServicesTest, FileThatCannotBeCreatedIsLogged)
{
    // A plain file where the folder should be makes creation fail.
    scratch.folder.getChildFile("blocked").replaceWithText("x");
    const juce::File blocked = scratch.folder.getChildFile("blocked").getChildFile("Quavel");
    ::testing::internal::CaptureStderr();
    AppServices services(&log, nullptr, blocked);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logFile.loadFileAsString().contains("Failed to create settings file."));
    EXPECT_FALSE(services.machineId().empty());
}

TEST(LogFile, KeepsOnlyTheLastPartOfALargeFileThenTheWelcome)
{
    ScratchFolder scratch;
    const juce::File logFile = scratch.folder.getChildFile("QuavelLog.txt");
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + juce::String(i).paddedLeft('0', 5).toStdString() + " of an old session\n";
    ASSERT_GT(text.size(), 300u * 1024u);
    ASSERT_TRUE(logFile.replaceWithData(text.data(), text.size()));

    {
        EngineHost host(logFile);
        host.logLine("after opening");
    }
    const juce::String after = logFile.loadFileAsString();
    const juce::String lastOld = "line 19999 of an old session\n";
    const int oldEnd = after.indexOf(lastOld) + lastOld.length();
    const int welcome = after.indexOf("Yet Another Log File");
    ASSERT_GE(welcome, oldEnd);
    // At most 128 KiB of the old content survives, ending with its last line.
    EXPECT_LE(oldEnd, 128 * 1024);
    EXPECT_GT(oldEnd, 120 * 1024);
    EXPECT_FALSE(after.contains("line 00000 "));
    EXPECT_GT(after.indexOf("after opening"), welcome);
}
} // namespace
