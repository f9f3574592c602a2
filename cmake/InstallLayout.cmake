# Where `make install` puts each deliverable, relative to the prefix
# (PREFIX, /usr/local by default; /usr in the Debian package). Each
# deliverable's own CMakeLists installs it there.
include(GNUInstallDirs)

# Linux VST 2 hosts scan PREFIX/lib/vst, LV2 hosts PREFIX/lib/lv2: plain
# lib/, not the multiarch library folder.
set(VAMBRIX_INSTALL_VST_DIR lib/vst)
set(VAMBRIX_INSTALL_LV2_DIR lib/lv2)
# No Linux host has a standard folder for Winamp DSP modules: the module
# waits in Vambrix's own folder for a player to be pointed at it.
set(VAMBRIX_INSTALL_DSP_DIR lib/vambrix)
set(VAMBRIX_INSTALL_PRESETS_DIR ${CMAKE_INSTALL_DATADIR}/vambrix/presets)
set(VAMBRIX_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vambrix)
# Plug-ins are loaded, never run: no execute bit (0644).
set(VAMBRIX_PLUGIN_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(VAMBRIX_DEB_MAINTAINER "Vambrix maintainers <maintainers@vambrix.org>" CACHE STRING
    "Maintainer of the Debian package (its control file and change log)")
