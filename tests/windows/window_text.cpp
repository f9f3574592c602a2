// Prints what a top-level window shows, for the tests of the message box:
// its title on the first line, then one line per child window with the
// child's class and text, as "class: text" (a message box's text is a
// Static child, its buttons are Button children).
//
//   window_text.exe TITLE
//
// Exit 1 when no top-level window has that title.

#include <windows.h>

#include <cstdio>

namespace {

constexpr int TEXT_MAX = 1024;
constexpr int CLASS_MAX = 256;

BOOL CALLBACK printChild(HWND child, LPARAM) {
    char className[CLASS_MAX] = {};
    char text[TEXT_MAX] = {};
    GetClassNameA(child, className, CLASS_MAX);
    GetWindowTextA(child, text, TEXT_MAX);
    std::printf("%s: %s\n", className, text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_text.exe TITLE\n");
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "window_text: no window titled '%s'\n", argv[1]);
        return 1;
    }
    char title[TEXT_MAX] = {};
    GetWindowTextA(window, title, TEXT_MAX);
    std::printf("%s\n", title);
    EnumChildWindows(window, printChild, 0);
    return 0;
}
