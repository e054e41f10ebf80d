// Where the window system tells the window nothing about a drag before its
// drop (no drag-over watch written for it yet): nothing ever hovers, and
// drops still arrive through SDL.
#include "platform_drag/drag.h"

namespace orvex::platform {

struct DragWatch::Native {};

DragWatch::DragWatch(void*) {}
DragWatch::~DragWatch() = default;
void DragWatch::on_event(const void*) {}
unsigned long x11_window_id(void*) { return 0; }

}  // namespace orvex::platform
