// The framework's LV2 host loads its default folders (~/.lv2, /usr/lib/lv2,
// /usr/local/lib/lv2) when it is created, before any folder a test names,
// and the first copy of a plug-in URI it meets is the one it hosts: a Quavel
// installed by `make install` or the Debian package would be tested in place
// of the build's bundle. The host test programs are linked with
// --wrap=lilv_world_set_option: while LV2_PATH is set, every search path the
// framework gives its LV2 world is replaced by LV2_PATH alone.
#include <cstdlib>
#include <cstring>

extern "C"
{
    struct LilvWorldImpl;
    struct LilvNodeImpl;

    // The framework's copy of lilv (compiled into its module library).
    LilvNodeImpl* lilv_new_string(LilvWorldImpl* world, const char* text);
    void lilv_node_free(LilvNodeImpl* node);
    void __real_lilv_world_set_option(LilvWorldImpl* world, const char* uri, const LilvNodeImpl* value);

    void __wrap_lilv_world_set_option(LilvWorldImpl* world, const char* uri, const LilvNodeImpl* value)
    {
        const char* only = std::getenv("LV2_PATH");
        if (uri == nullptr || std::strcmp(uri, "http://drobilla.net/ns/lilv#lv2-path") != 0 || only == nullptr ||
            *only == '\0')
        {
            __real_lilv_world_set_option(world, uri, value);
            return;
        }
        LilvNodeImpl* path = lilv_new_string(world, only);
        __real_lilv_world_set_option(world, uri, path);
        lilv_node_free(path);
    }
}
