// The plug-in's word when a library of its lazy imports cannot be loaded (shell/entry/LazyImports.cc):
// a message box, as every message of the plug-in reaches the user.

#include <string>

#include "platform/MessageBox.h"
#include "platform/Text.h"

extern "C" void tl_lazy_import_failed(const char* library, const char* why) {
    platform::message_box(platform::utf8_to_utf16(std::string("The editor's library ") + library +
                                                  " could not be loaded: the panel stays empty. (" + why + ")"),
                          platform::MB_ICONWARNING);
}
