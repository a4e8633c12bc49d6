// The DAW tree's measurements on exported WAV files: whether an export lines
// up with a reference render (cross-correlation lag), whether two exports are
// sample-identical, where a held tone's corrected note moves, and whether a
// long export has a dropout. Each command prints what it measured and exits
// 0 when the check holds, 1 when it does not, 2 when a file cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Wav
{
    int channels = 0;
    int rate = 0;
    std::vector<std::vector<float>> samples; // one vector per channel
    size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// PCM 16, 24 or 32 bits, or IEEE float 32 or 64 bits, plain or extensible.
bool readWav(const std::string& path, Wav& wav)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Anything shorter than the 12-byte RIFF/WAVE header fails here. A path that cannot be opened
    // also reads as zero bytes and reports "not a WAV file". The RIFF size field is not checked.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        std::fprintf(stderr, "%s: not a WAV file\n", path.c_str());
        return false;
    }
    int format = 0, bits = 0;
    // Chunks follow the 12-byte header, each with a 4-byte id, a 4-byte little-endian size and
    // then its body. The loop stops once a full 8-byte chunk header no longer fits.
    size_t pos = 12;
    while (pos + 8 <= bytes.size())
    {
        const uint32_t size = le32(&bytes[pos + 4]);
        const unsigned char* body = &bytes[pos + 8];
        // Bytes left after this chunk's header. Every read of a body is limited by this value, so
        // a size field that claims more than the file holds cannot read past the end.
        const size_t available = bytes.size() - pos - 8;
        // A usable fmt body needs 16 bytes: the format tag, channel count, rate, byte rate, block
        // align and bits per sample. Byte rate and block align are read past and never used.
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16 && available >= 16)
        {
            format = le16(body);
            wav.channels = le16(body + 2);
            wav.rate = static_cast<int>(le32(body + 4));
            bits = le16(body + 14);
            // For WAVE_FORMAT_EXTENSIBLE (0xFFFE), the real format code is the first two bytes of
            // the SubFormat GUID at body offset 24. That code is 1 for PCM and 3 for float, the
            // same values as a plain header.
            if (format == 0xFFFE && size >= 26 && available >= 26)
                format = le16(body + 24);
        }
        else if (std::memcmp(&bytes[pos], "data", 4) == 0)
        {
            // A data chunk that comes before any fmt chunk leaves channels at 0 and is rejected
            // here. Only PCM (1) and IEEE float (3) get past this check.
            if (wav.channels <= 0 || bits % 8 != 0 || bits == 0 || (format != 1 && format != 3))
            {
                std::fprintf(stderr, "%s: unsupported sample format %d/%d bits\n", path.c_str(), format, bits);
                return false;
            }
            const size_t width = static_cast<size_t>(bits / 8);
            // The frame count comes from the smaller of the declared and present bytes, so a
            // cut-off file still decodes what it has. A trailing partial frame is dropped. For
            // example, 2 channels of 24-bit with size 600 give 600 / 6 = 100 frames.
            const size_t count = std::min<size_t>(size, available) / (width * static_cast<size_t>(wav.channels));
            wav.samples.assign(static_cast<size_t>(wav.channels), std::vector<float>(count));
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < wav.channels; ++c)
                {
                    // Samples are interleaved by frame. With 2 channels of 16-bit, frame 3's right
                    // sample starts at (3*2+1)*2 = 14.
                    const unsigned char* s = body + (i * static_cast<size_t>(wav.channels) + static_cast<size_t>(c)) * width;
                    double v = 0.0;
                    if (format == 3 && bits == 32)
                    {
                        float f;
                        std::memcpy(&f, s, 4);
                        v = f;
                    }
                    else if (format == 3 && bits == 64)
                        std::memcpy(&v, s, 8);
                    else if (bits == 16)
                        v = static_cast<int16_t>(le16(s)) / 32768.0;
                    else if (bits == 24)
                        v = static_cast<int32_t>(static_cast<uint32_t>(s[0] << 8 | s[1] << 16 | s[2] << 24)) / 2147483648.0;
                    else if (bits == 32)
                        v = static_cast<int32_t>(le32(s)) / 2147483648.0;
                    else
                    {
                        std::fprintf(stderr, "%s: unsupported sample format %d/%d bits\n", path.c_str(), format, bits);
                        return false;
                    }
                    wav.samples[static_cast<size_t>(c)][i] = static_cast<float>(v);
                }
            // Decoding stops at the first data chunk, and any chunks after it are never read. A
            // data chunk with zero frames still returns true.
            return true;
        }
        // Odd-sized chunks carry one pad byte. A 17-byte chunk puts the next header 8 + 17 + 1 =
        // 26 bytes further on.
        pos += 8 + size + (size & 1u);
    }
    std::fprintf(stderr, "%s: no audio data\n", path.c_str());
    return false;
}

// Peak 1.0 gives 0 dB and 0.5 gives about -6.02 dB. Since log10 of zero has no finite value, zero
// returns -999 instead.
double dbfs(double v)
{
    return v > 0.0 ? 20.0 * std::log10(v) : -999.0;
}

// The lag of out against ref (positive: out is late) with the largest
// normalised cross-correlation of the left channels, and that correlation.
void bestLag(const std::vector<float>& ref, const std::vector<float>& out, int maxLag, int& lag, double& correlation)
{
    // Only the first n samples of each signal, where n is the shorter length, are compared. Any
    // tail of the longer file is ignored.
    const long n = static_cast<long>(std::min(ref.size(), out.size()));
    lag = 0;
    // This starts below the lowest possible normalised value of -1, so the first lag tried is
    // always recorded.
    correlation = -2.0;
    for (int l = -maxLag; l <= maxLag; ++l)
    {
        double rr = 0.0, oo = 0.0, ro = 0.0;
        // The index range keeps both ref[i] and out[i+l] inside [0, n). For l = -3 it starts at i
        // = 3, and for l = +3 it stops at i = n-4. Each lag costs O(n), so the whole scan costs
        // (2*maxLag+1) times n.
        for (long i = std::max<long>(0, -l); i < n && i + l < n; ++i)
        {
            const double r = ref[static_cast<size_t>(i)], o = out[static_cast<size_t>(i + l)];
            rr += r * r;
            oo += o * o;
            ro += r * o;
        }
        // The result is normalised over the overlapping part only, so it lies in [-1, 1]. Silence
        // in either signal gives 0. Because the comparison is strict, a tie keeps the earlier,
        // more negative lag.
        const double c = rr > 0.0 && oo > 0.0 ? ro / std::sqrt(rr * oo) : 0.0;
        if (c > correlation)
        {
            correlation = c;
            lag = l;
        }
    }
}

// Fundamental frequency per hop (0 where no period is clear): the cumulative
// mean normalised difference of a 2048-sample window, its first dip under
// 0.15 between 100 and 800 Hz, refined by a parabola.
std::vector<double> pitchTrack(const std::vector<float>& x, int rate, int hop)
{
    const int window = 2048;
    // Periods are measured in samples. At 44100 Hz, minPeriod is 55 (about 802 Hz) and maxPeriod
    // is 441 (100 Hz).
    const int minPeriod = rate / 800, maxPeriod = rate / 100;
    std::vector<double> track;
    // One slot beyond maxPeriod lets the parabola read d[tau+1] when the dip lies at maxPeriod.
    std::vector<double> d(static_cast<size_t>(maxPeriod + 2));
    // A window is taken only where the window plus the largest lag fits in the input. Input
    // shorter than 2048 + maxPeriod + 2 samples gives an empty track.
    for (size_t start = 0; start + static_cast<size_t>(window + maxPeriod + 2) <= x.size(); start += static_cast<size_t>(hop))
    {
        const float* s = &x[start];
        d[0] = 1.0;
        double running = 0.0;
        for (int tau = 1; tau <= maxPeriod + 1; ++tau)
        {
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const double diff = static_cast<double>(s[i]) - s[i + tau];
                sum += diff * diff;
            }
            running += sum;
            // d(tau) is the difference at tau divided by the mean of the differences for 1..tau.
            // While everything so far is silent, running stays 0 and d is 1, so silence never dips
            // under 0.15.
            d[static_cast<size_t>(tau)] = running > 0.0 ? sum * tau / running : 1.0;
        }
        double f0 = 0.0;
        // Uses the absolute threshold: the first tau under 0.15 wins, even if a deeper dip lies at
        // a longer period.
        for (int tau = minPeriod; tau <= maxPeriod; ++tau)
        {
            if (d[static_cast<size_t>(tau)] < 0.15)
            {
                // Walks down to the bottom of this dip. It stops at maxPeriod so that tau+1 stays
                // inside d.
                while (tau < maxPeriod && d[static_cast<size_t>(tau + 1)] < d[static_cast<size_t>(tau)])
                    ++tau;
                const double a = d[static_cast<size_t>(tau - 1)], b = d[static_cast<size_t>(tau)],
                             c = d[static_cast<size_t>(tau + 1)];
                const double denominator = a - 2.0 * b + c;
                // This gives the vertex of the parabola through three points. With a=0.2, b=0.1
                // and c=0.16, the denominator is 0.16 and the shift is 0.5*0.04/0.16 = 0.125. A
                // flat set of points gives no shift.
                const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
                // From the example above, 44100 / (100 + 0.125) gives about 440.4 Hz.
                f0 = rate / (tau + shift);
                break;
            }
        }
        track.push_back(f0);
    }
    return track;
}

// The first time at or after `after` seconds from which the tracked pitch
// sits nearer `to` than `from` (in semitones) for 50 ms running; the time is
// the centre of the first window of that run. Negative when it never does.
double noteChange(const Wav& wav, double after, double from, double to)
{
    const int hop = 64;
    const std::vector<double> track = pitchTrack(wav.samples[0], wav.rate, hop);
    // Hops in 50 ms. At 44100 Hz this is 0.05*44100/64 = 34.45, truncated to 34.
    const size_t hold = static_cast<size_t>(0.05 * wav.rate / hop);
    size_t run = 0;
    for (size_t k = 0; k < track.size(); ++k)
    {
        // A frame's time is the centre of its window: the hop start plus half of the 2048-sample
        // window.
        const double t = (static_cast<double>(k * hop) + 1024.0) / wav.rate;
        const double f = track[k];
        // Nearness is measured as distance in log2, which is proportional to semitones. A frame
        // with no pitch (0) is never near, so it breaks the run.
        const bool nearTo = f > 0.0 && std::fabs(std::log2(f / to)) < std::fabs(std::log2(f / from));
        // Frames before `after` reset the run, so a run may only begin at or after that time.
        run = t >= after && nearTo ? run + 1 : 0;
        // k+1-hold is the first frame of the run that just reached its full length.
        if (run == hold)
            return (static_cast<double>((k + 1 - hold) * hop) + 1024.0) / wav.rate;
    }
    return -1.0;
}

// Wrong arguments return 2, the same exit code as an unreadable file.
int usage()
{
    std::fprintf(stderr,
                 "usage: quavel-daw-compare lines-up REF OUT MAX-LAG MIN-CORRELATION\n"
                 "       quavel-daw-compare identical A B\n"
                 "       quavel-daw-compare note-change REF OUT AFTER-S FROM-HZ TO-HZ TOLERANCE-S\n"
                 "       quavel-daw-compare no-dropouts OUT EDGE-S MAX-SILENT-SAMPLES\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::vector<Wav> files;
    // Files are appended in argument order, so files[0] is the first file named. Loading stops at
    // the first file that fails to read.
    const auto load = [&](int first, int count) {
        for (int i = first; i < first + count; ++i)
        {
            files.emplace_back();
            if (!readWav(argv[i], files.back()))
                return false;
        }
        return true;
    };

    // Each command needs its exact argument count. Any other count falls through to usage at the
    // end.
    if (command == "lines-up" && argc == 6)
    {
        if (!load(2, 2))
            return 2;
        const int maxLag = std::atoi(argv[4]);
        const double minCorrelation = std::atof(argv[5]);
        int lag = 0;
        double correlation = 0.0;
        // Far enough to see a whole block or a latency mode's difference.
        bestLag(files[0].samples[0], files[1].samples[0], 1100, lag, correlation);
        std::printf("lines-up: lag %d samples, correlation %.6f (%zu and %zu frames)\n", lag, correlation,
                    files[0].frames(), files[1].frames());
        // The search range is fixed at ±1100 and only the left channels are compared. MAX-LAG only
        // judges the result, so a value of 1100 or more can never fail on lag.
        if (std::abs(lag) > maxLag || correlation < minCorrelation)
        {
            std::printf("lines-up: FAIL (wanted |lag| <= %d and correlation >= %g)\n", maxLag, minCorrelation);
            return 1;
        }
        return 0;
    }
    if (command == "identical" && argc == 4)
    {
        if (!load(2, 2))
            return 2;
        const Wav& a = files[0];
        const Wav& b = files[1];
        // Channel count and frame count must match before any samples are compared.
        if (a.channels != b.channels || a.frames() != b.frames())
        {
            std::printf("identical: FAIL: %d x %zu against %d x %zu frames\n", a.channels, a.frames(), b.channels,
                        b.frames());
            return 1;
        }
        double largest = 0.0;
        // This is the earliest differing frame across all channels. The loop runs channel by
        // channel, so a later channel can still lower it.
        long first = -1;
        for (size_t c = 0; c < a.samples.size(); ++c)
            for (size_t i = 0; i < a.frames(); ++i)
            {
                const double d = std::fabs(static_cast<double>(a.samples[c][i]) - b.samples[c][i]);
                if (d > 0.0 && (first < 0 || static_cast<long>(i) < first))
                    first = static_cast<long>(i);
                largest = std::max(largest, d);
            }
        if (first >= 0)
        {
            std::printf("identical: FAIL: first difference at sample %ld (%.4f s), largest %.1f dBFS\n", first,
                        static_cast<double>(first) / a.rate, dbfs(largest));
            return 1;
        }
        std::printf("identical: %d x %zu frames, sample-identical\n", a.channels, a.frames());
        return 0;
    }
    if (command == "note-change" && argc == 8)
    {
        if (!load(2, 2))
            return 2;
        const double after = std::atof(argv[4]), from = std::atof(argv[5]), to = std::atof(argv[6]);
        const double tolerance = std::atof(argv[7]);
        const double ref = noteChange(files[0], after, from, to);
        const double out = noteChange(files[1], after, from, to);
        std::printf("note-change: reference %.4f s, export %.4f s, difference %.1f ms\n", ref, out,
                    (out - ref) * 1000.0);
        // If either file never reaches the new note, the check fails whatever the tolerance.
        // TOLERANCE-S is in seconds.
        if (ref < 0.0 || out < 0.0 || std::fabs(out - ref) > tolerance)
        {
            std::printf("note-change: FAIL (wanted both to move, within %.0f ms)\n", tolerance * 1000.0);
            return 1;
        }
        return 0;
    }
    if (command == "no-dropouts" && argc == 5)
    {
        if (!load(2, 1))
            return 2;
        const Wav& w = files[0];
        // EDGE-S seconds are skipped at both the start and the end. At 44100 Hz, 0.5 s gives 22050
        // frames at each end. If both edges cover the whole file, nothing is scanned and the check
        // passes.
        const size_t edge = static_cast<size_t>(std::atof(argv[3]) * w.rate);
        const size_t allowed = static_cast<size_t>(std::atol(argv[4]));
        size_t run = 0, longest = 0, where = 0;
        for (size_t i = edge; i + edge < w.frames(); ++i)
        {
            bool silent = true;
            for (const auto& channel : w.samples)
                silent = silent && std::fabs(channel[i]) < 1e-6f;
            run = silent ? run + 1 : 0;
            if (run > longest)
            {
                longest = run;
                where = i + 1 - run;
            }
        }
        std::printf("no-dropouts: %zu frames (%.1f s), longest silent run %zu samples at %.3f s\n", w.frames(),
                    static_cast<double>(w.frames()) / w.rate, longest, static_cast<double>(where) / w.rate);
        // A run exactly MAX-SILENT-SAMPLES long still passes.
        if (longest > allowed)
        {
            std::printf("no-dropouts: FAIL (a silent run longer than %zu samples)\n", allowed);
            return 1;
        }
        return 0;
    }
    return usage();
}
