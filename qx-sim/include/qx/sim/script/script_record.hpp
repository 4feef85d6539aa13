/*
 * Gives the script records their codec shapes: constexpr functions return a description built from
 * strings and member pointers, and hold no state. The std::type_identity parameter is an empty tag
 * that only selects the overload. Argument-dependent lookup also searches the namespace of the
 * tag's type argument, so the functions sit in the same two namespaces as the types they describe.
 * The saved script has a second, compact form at the end, where an adapter reads and writes bare
 * values in a fixed order without using the description.
 */
#pragma once

// The saved shapes of the records in script.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/compact.hpp"
#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/script/script.hpp"

namespace qx::sim::script {

constexpr auto describe(std::type_identity<ScriptView>) {
    // The strings are independent of the C++ identifiers: renaming a member means changing its
    // pointer here, while changing a string changes the described shape.
    return codec::record("ScriptView", codec::field("veskers", &ScriptView::veskers),
                         codec::field("vehicles", &ScriptView::vehicles),
                         codec::field("building", &ScriptView::building),
                         codec::field("zoom", &ScriptView::zoom), codec::field("view", &ScriptView::view));
}
constexpr auto describe(std::type_identity<ScriptEvent>) {
    return codec::record("ScriptEvent", codec::field("event", &ScriptEvent::event),
                         codec::field("args", &ScriptEvent::args), codec::field("argc", &ScriptEvent::argc));
}

}  // namespace qx::sim::script

namespace qx::sim::script::ui {

constexpr auto describe(std::type_identity<ScreenPos>) {
    // Only the type's name and one member pointer are given, no field name, so renaming `pos`
    // leaves the description as it was.
    return codec::newtype("ScreenPos", &ScreenPos::pos);
}
constexpr auto describe(std::type_identity<Clock>) {
    return codec::newtype("Clock", &Clock::seconds);
}
constexpr auto describe(std::type_identity<TutorialText>) {
    return codec::record("TutorialText", codec::field("window", &TutorialText::window),
                         codec::field("text", &TutorialText::text));
}
constexpr auto describe(std::type_identity<Marker>) {
    return codec::newtype("Marker", &Marker::at);
}
constexpr auto describe(std::type_identity<WorldCursor>) {
    return codec::newtype("WorldCursor", &WorldCursor::cell);
}
constexpr auto describe(std::type_identity<PressButton>) {
    return codec::record("PressButton", codec::field("dialog", &PressButton::dialog),
                         codec::field("control", &PressButton::control));
}
constexpr auto describe(std::type_identity<DisableExcept>) {
    return codec::newtype("DisableExcept", &DisableExcept::controls);
}
constexpr auto describe(std::type_identity<EnableAll>) {
    // A request without data: its name is the whole description.
    return codec::unit("EnableAll");
}
constexpr auto describe(std::type_identity<SelectNextBuilding>) {
    return codec::newtype("SelectNextBuilding", &SelectNextBuilding::kind);
}
constexpr auto describe(std::type_identity<Zoom>) {
    return codec::newtype("Zoom", &Zoom::factor);
}
constexpr auto describe(std::type_identity<TutorialWon>) {
    return codec::unit("TutorialWon");
}
constexpr auto describe(std::type_identity<TutorialExit>) {
    return codec::unit("TutorialExit");
}
constexpr auto describe(std::type_identity<Sound>) {
    return codec::newtype("Sound", &Sound::sound);
}

}  // namespace qx::sim::script::ui

namespace qx::sim::script {

// The one-entry map around a variant counts toward the readers' nesting budget.
constexpr auto describe(std::type_identity<ScriptUi>) {
    return codec::enumeration("ScriptUi").map_takes_depth();
}
constexpr auto describe(std::type_identity<AiSettings>) {
    return codec::record("AiSettings", codec::field("vars", &AiSettings::vars),
                         codec::field("off", &AiSettings::off), codec::field("flags", &AiSettings::flags));
}
constexpr auto describe(std::type_identity<SavedScript>) {
    return codec::record("SavedScript", codec::field("name", &SavedScript::name),
                         codec::field("source", &SavedScript::source),
                         codec::field("vars", &SavedScript::vars),
                         codec::field("events", &SavedScript::events).keeps_first(SavedScript::EVENT_LISTS),
                         codec::field("objects", &SavedScript::objects).defaulted(),
                         codec::field("integers", &SavedScript::integers).defaulted());
}

}  // namespace qx::sim::script

// The compact form of older saves holds the four fields before the object count (and the kinds of the
// values); `write` is its inverse,
// for the test kit's writer.
template <>
struct qx::codec::compact::Adapter<qx::sim::script::SavedScript> {
    // Fills `s` in place and leaves `objects` and `integers` as the caller passed them. When it
    // returns false, `s` may already hold the fields read before the failure.
    static bool read(Reader& r, qx::sim::script::SavedScript& s) {
        if (!r.enter()) return false;
        // The && chain reads from left to right and stops at the first failure. The order must
        // stay that of `write`, since the values carry no names to match them by. A failure
        // returns before `leave`, so only a complete read closes the level opened by `enter`.
        if (!(read_value(r, s.name) && read_value(r, s.source) && read_value(r, s.vars) &&
              read_value(r, s.events)))
            return false;
        r.leave();
        return true;
    }
    template <class Writer>
    static void write(Writer& w, const qx::sim::script::SavedScript& s) {
        // Four bare values in the order `read` takes them; `enter` and `leave` have no counterpart
        // here.
        w.value(s.name);
        w.value(s.source);
        w.value(s.vars);
        w.value(s.events);
    }
};
