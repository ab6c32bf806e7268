// What the end-to-end scripts need of the X server beyond xdotool: a
// screenshot of what is on screen, and closing a window the way a window
// manager's close button does.
//
//   e2e-xtool shot FILE.png   the part of the screen that holds windows
//   e2e-xtool close WINDOW    sends WM_DELETE_WINDOW to WINDOW (decimal id)
// Qt first: Xlib's macros (Status, None, ...) break Qt's headers.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The right and bottom edges lie just outside the box, so width is right minus left. A box turned
// inside out counts as empty too.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// The bounding box of the viewable top-level windows, kept on the screen;
// the whole screen when nothing is shown.
Box ShownArea(Display* display, Window root, int width, int height) {
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first window sets all four by min and max. If no window is viewable it stays empty, which
    // selects the whole screen below.
    Box box{width, height, 0, 0};
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) {
                continue;
            }
            box.left = std::min(box.left, a.x);
            box.top = std::min(box.top, a.y);
            // The position is that of the border's outer corner but the width leaves borders out,
            // so both are added: x 10, width 100 and border 2 end at 114.
            box.right = std::max(box.right, a.x + a.width + 2 * a.border_width);
            box.bottom = std::max(box.bottom, a.y + a.height + 2 * a.border_width);
        }
        XFree(children);
    }
    if (box.Empty()) {
        return Box{0, 0, width, height};
    }
    // XGetImage fails for an area that reaches off the screen, so a window from -20 to 300 counts
    // as 0 to 300.
    return Box{std::max(0, box.left), std::max(0, box.top), std::min(width, box.right),
               std::min(height, box.bottom)};
}

int Shot(Display* display, const char* file) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Box box =
        ShownArea(display, root, DisplayWidth(display, screen), DisplayHeight(display, screen));
    const int w = box.right - box.left, h = box.bottom - box.top;
    // An image of the root window includes the visible parts of the windows on it, overlaps and
    // all.
    XImage* image = XGetImage(display, root, box.left, box.top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "e2e-xtool: cannot read the screen\n");
        return 1;
    }
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const auto channel = [p](unsigned long mask) {
                int shift = 0;
                // Moves the mask down to bit 0 and counts the steps, then shifts the pixel as far:
                // mask 0xFF00 and pixel 0x123456 give 0x34. A zero mask ends the loop at once and
                // gives 0.
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<int>((p >> shift) & mask);
            };
            line[x] = qRgb(channel(image->red_mask), channel(image->green_mask),
                           channel(image->blue_mask));
        }
    }
    // Freed before the save, so the way out after a failed write needs no cleanup.
    XDestroyImage(image);
    if (!picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "e2e-xtool: cannot write %s\n", file);
        return 1;
    }
    return 0;
}

int Close(Display* display, const char* id) {
    char* end = nullptr;
    // Base 0 takes hexadecimal with 0x as well as decimal.
    const Window window = std::strtoul(id, &end, 0);
    // No digits at all, or anything after them as in "12ab", is refused with 2, the status for
    // wrong usage; failures of X give 1.
    if (end == id || *end != '\0') {
        std::fprintf(stderr, "e2e-xtool: not a window id: %s\n", id);
        return 2;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This asks the program to close its window, so it can still save or put a question first,
    // which killing the client would not allow.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
        std::fprintf(stderr, "e2e-xtool: cannot send to window %s\n", id);
        return 1;
    }
    // Xlib buffers requests. This sends them and waits until the server has handled them, so an
    // error about the window arrives before the function returns.
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "shot") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: e2e-xtool shot FILE.png | close WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "e2e-xtool: cannot open the display\n");
        return 1;
    }
    // The check at the top leaves only two verbs, so what is not "shot" is "close".
    const int status =
        std::strcmp(argv[1], "shot") == 0 ? Shot(display, argv[2]) : Close(display, argv[2]);
    XCloseDisplay(display);
    return status;
}
