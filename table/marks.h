#pragma once

#include <optional>

#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

// The window's parts as assistive technologies and the tests find them: by their element id.
namespace ulvo_table::marks {

// `child` inside a box that carries `id` as its element id and its accessible id, with a role
// and an optional label and value.
inline ivra::ElementBox marked(char const* id, ivra::a11y::Role role, std::optional<ivra_shared_string::SharedString> label, ivra::ElementBox child,
    std::optional<ivra_shared_string::SharedString> value = std::nullopt)
{
    auto name = ivra_shared_string::SharedString::from_static(id);
    auto box = ivra::elements::div::div().id(ivra::ElementId::name(name)).role(role).a11y_author_id(name).style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.flex_shrink = 0;
    });
    if (label)
        box = std::move(box).a11y_label(std::move(*label));
    if (value)
        box = std::move(box).a11y_value(std::move(*value));
    return ivra::ElementBox::make(std::move(box).child(std::move(child)));
}

}
