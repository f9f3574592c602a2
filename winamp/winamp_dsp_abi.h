// The player's DSP plug-in interface, as the player reads it from the
// library: the header record returned by the exported entry point and the
// module records it hands out. Member order and types are those the player
// expects; the callbacks and the entry point use the C calling convention,
// where the caller cleans the stack.
#pragma once

#if defined(_WIN32)
#define WINAMP_DSP_CALL __cdecl
#define WINAMP_DSP_EXPORT __declspec(dllexport)
#else
#define WINAMP_DSP_CALL
#define WINAMP_DSP_EXPORT __attribute__((visibility("default")))
#endif

// Window and instance handles: opaque pointers the player fills in. The
// declarations match the strict handle types of the Windows headers, so
// both may be seen in one translation unit.
struct HWND__;
struct HINSTANCE__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;

// The version of the header record layout below.
inline constexpr int DSP_HDRVER = 0x20;

struct winampDSPModule {
    char* description;
    HWND hwndParent;
    HINSTANCE hDllInstance;
    void(WINAMP_DSP_CALL* Config)(winampDSPModule* module);
    int(WINAMP_DSP_CALL* Init)(winampDSPModule* module);
    // numsamples frames of nch interleaved channels of bps bits at srate;
    // returns the number of frames to play.
    int(WINAMP_DSP_CALL* ModifySamples)(winampDSPModule* module, short* samples, int numsamples,
                                        int bps, int nch, int srate);
    void(WINAMP_DSP_CALL* Quit)(winampDSPModule* module);
    void* userData;
};

struct winampDSPHeader {
    int version;
    char* description;
    winampDSPModule*(WINAMP_DSP_CALL* getModule)(int index);
};

// The one entry point the player looks up by name.
typedef winampDSPHeader*(WINAMP_DSP_CALL* winampDSPGetHeaderFunction)();
inline constexpr const char* WINAMP_DSP_ENTRY_NAME = "winampDSPGetHeader2";

extern "C" WINAMP_DSP_EXPORT winampDSPHeader* WINAMP_DSP_CALL winampDSPGetHeader2();
