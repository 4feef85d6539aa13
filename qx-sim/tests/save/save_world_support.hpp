#pragma once

// Records taken apart and put together again at the level of their saved entries: the map a record was
// written as, with entries dropped, replaced, doubled or keyed otherwise, or its values as an array of any
// length. The world's tests read the results through the compiled entry points, the record tests through
// the generic reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save/save_forms_support.hpp"

namespace save_forms {

// A name as a MessagePack str.
inline Bytes str(std::string_view name) {
    Bytes out;
    mp::Writer w(out);
    w.string(name);
    return out;
}

class Entries {
  public:
    struct Entry {
        Bytes key;
        Bytes value;
    };

    // The entries of a record written in struct-map mode.
    explicit Entries(std::span<const std::uint8_t> map) {
        mp::Reader r(map);
        mp::Item header;
        EXPECT_TRUE(r.item(header) && header.kind == mp::Item::Kind::map) << "no map";
        for (std::uint64_t i = 0; i < header.count; ++i) {
            Entry e;
            e.key = slice(r, map);
            e.value = slice(r, map);
            entries_.push_back(std::move(e));
        }
    }

    std::size_t size() const { return entries_.size(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }

    // The value written under the named key.
    Bytes value(std::string_view name) const { return entries_[find(name)].value; }

    Entries& drop(std::string_view name) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(find(name)));
        return *this;
    }
    Entries& set(std::string_view name, Bytes value) {
        entries_[find(name)].value = std::move(value);
        return *this;
    }
    Entries& rekey(std::string_view name, Bytes key) {
        entries_[find(name)].key = std::move(key);
        return *this;
    }
    // Another entry at the end.
    Entries& add(Bytes key, Bytes value) {
        entries_.push_back({std::move(key), std::move(value)});
        return *this;
    }
    // The named entry once more at the end, under `key`.
    Entries& again(std::string_view name, Bytes key) {
        return add(std::move(key), entries_[find(name)].value);
    }
    // The entries' order reversed.
    Entries& reversed() {
        std::reverse(entries_.begin(), entries_.end());
        return *this;
    }
    // Each key replaced by its index as a positive fixint or uint 8.
    Entries& indexed() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Bytes key;
            mp::Writer w(key);
            w.unsigned_integer(i);
            entries_[i].key = std::move(key);
        }
        return *this;
    }

    Bytes map() const {
        Bytes out;
        mp::Writer w(out);
        w.map_header(entries_.size());
        for (const Entry& e : entries_) {
            out.insert(out.end(), e.key.begin(), e.key.end());
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
        return out;
    }
    // The first n values as an array; past the entries, `filler` for each further element.
    Bytes array(std::size_t n, std::string_view filler = "c0") const {
        Bytes out;
        mp::Writer w(out);
        w.array_header(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Bytes v = i < entries_.size() ? entries_[i].value : hex(filler);
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    }

  private:
    static Bytes slice(mp::Reader& r, std::span<const std::uint8_t> in) {
        const std::size_t at = r.position();
        EXPECT_TRUE(r.skip_value()) << "bad entry at " << at;
        return Bytes(in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(r.position()));
    }
    std::size_t find(std::string_view name) const {
        const Bytes key = str(name);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return i;
        ADD_FAILURE() << "no key " << name;
        return 0;
    }

    std::vector<Entry> entries_;
};

// Reads `in` as a T and compares it with `want`.
template <class T>
void reads_as(const Bytes& in, const T& want, const std::string& what) {
    auto r = mp::from_bytes<T>(in);
    ASSERT_TRUE(r) << what << ": " << r.error().to_string() << " in " << to_hex(in);
    EXPECT_TRUE(*r == want) << what << ": " << to_hex(in);
}

// A row of an error table: the entries as a map, read as a T.
template <class T>
ErrorCase map_err(std::string what, const Entries& e, std::string text) {
    return err<T>(std::move(what), to_hex(e.map()), std::move(text));
}

// The keys of the entries, in order, as text.
inline std::vector<std::string_view> keys_of(const Entries& e) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const Bytes& k = e[i].key;
        out.emplace_back(reinterpret_cast<const char*>(k.data()) + 1, k.size() - 1);
    }
    return out;
}

}  // namespace save_forms
