// The library's entry point. Current hosts look up VSTPluginMain; older
// ones look up main. Both names are the same function and the only symbols
// the library exports.
#include <new>

#include "vst/vambrix_effect.h"
#include "vst/vst2_abi.h"

#if defined(_WIN32)
#define VAMBRIX_EXPORT __declspec(dllexport)
#else
#define VAMBRIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VAMBRIX_EXPORT vst2::AEffect* VST_CALLBACK VSTPluginMain(vst2::audioMasterCallback host) {
    if (host == nullptr) return nullptr;
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        auto* effect = new vambrix::vst::VambrixEffect(host);
        return effect->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

#if !defined(_WIN32)
// C++ does not let a program define ::main with this signature, so the
// symbol is named in assembly and made an alias of the entry point. On
// Windows the module-definition file exports the same alias.
extern "C" VAMBRIX_EXPORT vst2::AEffect* vstMainAlias(vst2::audioMasterCallback host)
    __asm__("main") __attribute__((alias("VSTPluginMain")));
#endif
