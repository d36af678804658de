// What the pointer and keyboard listeners of a styled element do is the input layer's: pointer
// events do not reach the frame's listeners until it routes them. Registering them, with what each
// holds, is the element's, so the frame's lists already have the shape input will walk.
#include "framework/elements/div_listeners.h"

namespace ivra::elements::div::listeners {

void FocusOnPress::operator()(MouseDownEvent const&, DispatchPhase, Window&, App&) { }

void HoverNotifier::operator()(MouseMoveEvent const&, DispatchPhase, Window&, App&) { }

void DropRelay::operator()(MouseUpEvent const&, DispatchPhase, Window&, App&) { }

void PressRecorder::operator()(MouseDownEvent const&, DispatchPhase, Window&, App&) { }

void DragStarter::operator()(MouseMoveEvent const&, DispatchPhase, Window&, App&) { }

void KeyboardClickDown::operator()(void const*, TypeId, DispatchPhase, Window&, App&) const { }

void KeyboardClickUp::operator()(void const*, TypeId, DispatchPhase, Window&, App&) const { }

void Click::operator()(MouseUpEvent const&, DispatchPhase, Window&, App&) { }

void HoverRelay::operator()(MouseMoveEvent const&, DispatchPhase, Window&, App&) { }

void HoverExitRelay::operator()(MouseExitedEvent const&, DispatchPhase, Window&, App&) { }

void Tooltip::operator()(MouseMoveEvent const&, DispatchPhase, Window&, App&) { }

void PressedClearer::operator()(MouseUpEvent const&, DispatchPhase, Window&, App&) { }

void PressedSetter::operator()(MouseDownEvent const&, DispatchPhase, Window&, App&) { }

void ScrollWheel::operator()(ScrollWheelEvent const&, DispatchPhase, Window&, App&) { }

}
