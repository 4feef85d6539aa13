#pragma once

// Large records (a world's entities, the rule tables) declare their special members in the class and
// default them in one source of their component. Left implicit, their copy, move and destruction are
// compiled again, sanitizer checks included, in every source that copies or destroys such a record.
//
//   struct Building {
//       ...
//       QX_SPECIAL_MEMBERS(Building)
//   };
//   QX_DEFAULT_SPECIAL_MEMBERS(Building)  // in one source
//
// Every member needs a default initializer or a default constructor of its own: a defaulted constructor
// defined out of line is user-provided, so `Building{}` no longer zeroes what has neither.

#define QX_SPECIAL_MEMBERS(T)   \
    T();                        \
    T(const T&);                \
    T(T&&) noexcept;            \
    T& operator=(const T&);     \
    T& operator=(T&&) noexcept; \
    ~T();

#define QX_DEFAULT_SPECIAL_MEMBERS(T)        \
    T::T() = default;                        \
    T::T(const T&) = default;                \
    T::T(T&&) noexcept = default;            \
    T& T::operator=(const T&) = default;     \
    T& T::operator=(T&&) noexcept = default; \
    T::~T() = default;
