/*
 * Turns XML text into a tree of Node values. The Tokenizer cuts the text into events and checks
 * that end tags match, element reads the name and attributes of a tag, and parse joins both with a
 * stack of the nodes still open. A node is handed to its parent only once it is complete, and the
 * first error ends the parse. The accessors of Node then read the finished tree.
 */
#include "qx/data/xml.hpp"

#include <algorithm>
#include <expected>

#include "text.hpp"

namespace qx::data::xml {

namespace {

// The four white space characters of XML markup; text::trim, used on names and values, removes
// Unicode white space as well.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Ignored reports markup that was consumed but adds nothing to the tree, such as a comment, so
// that each call of next still returns an event.
enum class EventKind { Start, Empty, End, Text, Ref, Ignored, Eof };

// Start and Empty carry the tag's content, End the tag name, Text the raw characters (character data and
// CDATA sections), Ref the name of an entity or character reference.
struct Event {
    EventKind kind;
    // A view into the parsed input, valid only as long as that input; parse copies what it keeps.
    std::string_view data;
};

struct TokenError {
    std::size_t pos;  // where the faulty construct starts
    std::string text;
};

// Splits a document into markup events. It keeps the names of the open elements so that every end tag is
// checked against its start tag; an end tag with no open element is passed on (the tree builder refuses it).
class Tokenizer {
  public:
    explicit Tokenizer(std::string_view input) : in_(input) {}

    // Consumes one construct per call. pos_ moves only once the construct is complete, so on
    // failure it still marks the start, which is what fail reports.
    std::expected<Event, TokenError> next() {
        if (pos_ >= in_.size()) return Event{EventKind::Eof, {}};
        const char c = in_[pos_];
        if (c == '&') return reference();
        if (c != '<') {
            // Text stops at a reference as well as at a tag, so "a&lt;b" arrives as Text, Ref,
            // Text and parse has to join the pieces.
            const std::size_t end = in_.find_first_of("<&", pos_);
            return take(EventKind::Text, end == std::string_view::npos ? in_.size() : end, 0);
        }
        const std::string_view rest = in_.substr(pos_);
        if (rest.starts_with("<!--")) return skip_to("-->", 4, "unterminated comment");
        if (rest.starts_with("<![CDATA[")) {
            // The 9 is the length of "<![CDATA[". The content is passed on raw, so "&lt;" inside
            // the section stays four characters instead of becoming a reference.
            const std::size_t end = in_.find("]]>", pos_ + 9);
            if (end == std::string_view::npos) return fail("unterminated CDATA section");
            const std::string_view data = in_.substr(pos_ + 9, end - pos_ - 9);
            pos_ = end + 3;
            return Event{EventKind::Text, data};
        }
        if (rest.starts_with("<!DOCTYPE")) return doctype();
        // Must come after the comment, CDATA and DOCTYPE tests, which share this beginning.
        if (rest.starts_with("<!")) return fail("unknown markup declaration");
        if (rest.starts_with("<?")) return skip_to("?>", 2, "unterminated processing instruction");
        if (rest.starts_with("</")) return end_tag();
        return start_tag();
    }

  private:
    std::unexpected<TokenError> fail(std::string text) const {
        return std::unexpected(TokenError{pos_, std::move(text)});
    }

    Event take(EventKind kind, std::size_t end, std::size_t skip_after) {
        const std::string_view data = in_.substr(pos_, end - pos_);
        pos_ = end + skip_after;
        return Event{kind, data};
    }

    // The search starts after the opening characters, whose number is in from. Otherwise the
    // dashes of "<!-->" would serve as opening and end at once.
    std::expected<Event, TokenError> skip_to(std::string_view terminator, std::size_t from,
                                             const char* unterminated) {
        const std::size_t end = in_.find(terminator, pos_ + from);
        if (end == std::string_view::npos) return fail(unterminated);
        pos_ = end + terminator.size();
        return Event{EventKind::Ignored, {}};
    }

    std::expected<Event, TokenError> reference() {
        std::size_t i = pos_ + 1;
        // Stops at the first character that cannot belong to a name, so a bare ampersand as in "a
        // & b" is an error and not text.
        while (i < in_.size() && in_[i] != ';' && in_[i] != '<' && in_[i] != '&' && !is_space(in_[i]))
            ++i;
        if (i >= in_.size() || in_[i] != ';') return fail("unterminated reference");
        const std::string_view name = in_.substr(pos_ + 1, i - pos_ - 1);
        if (name.empty()) return fail("empty reference");
        // Checks the spelling only and does not work out the character. "&#65;" and "&#x41;" pass,
        // while "&#;" and "&#X41;" are malformed.
        if (name.front() == '#') {
            std::string_view digits = name.substr(1);
            bool hex = false;
            if (digits.starts_with('x')) {
                hex = true;
                digits.remove_prefix(1);
            }
            const bool ok =
                !digits.empty() && std::all_of(digits.begin(), digits.end(), hex ? is_hex_digit : is_digit);
            if (!ok) return fail(fmt::format("malformed character reference &{};", name));
        }
        pos_ = i + 1;
        return Event{EventKind::Ref, name};
    }

    // Skips the declaration without keeping anything from it. A ">" within quotes or square
    // brackets does not end it, so the whole of <!DOCTYPE a [<!ENTITY b "c">]> is consumed up to
    // the last character.
    std::expected<Event, TokenError> doctype() {
        char quote = 0;
        int depth = 0;
        for (std::size_t i = pos_ + 9; i < in_.size(); ++i) {
            const char c = in_[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                // A stray "]" is ignored; a negative depth would keep the closing ">" from being
                // recognised.
                if (depth > 0) --depth;
            } else if (c == '>' && depth == 0) {
                pos_ = i + 1;
                return Event{EventKind::Ignored, {}};
            }
        }
        return fail("unterminated document type declaration");
    }

    std::expected<Event, TokenError> end_tag() {
        const std::size_t end = in_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return fail("unterminated end tag");
        // White space around the name is allowed, so "</a >" closes "a", but white space inside it
        // makes the tag malformed.
        const std::string_view name = text::trim(in_.substr(pos_ + 2, end - pos_ - 2));
        if (name.empty() || std::any_of(name.begin(), name.end(), is_space)) return fail("malformed end tag");
        if (!open_.empty()) {
            if (open_.back() != name) {
                return fail(fmt::format("end tag </{}> does not match start tag <{}>", name, open_.back()));
            }
            open_.pop_back();
        }
        pos_ = end + 1;
        return Event{EventKind::End, name};
    }

    std::expected<Event, TokenError> start_tag() {
        if (pos_ + 1 >= in_.size() || is_space(in_[pos_ + 1]) || in_[pos_ + 1] == '>') {
            return fail("missing element name");
        }
        // The tag ends at the first ">" outside a quoted attribute value.
        char quote = 0;
        std::size_t end = pos_ + 1;
        for (; end < in_.size(); ++end) {
            const char c = in_[end];
            // Inside quotes only the same quote character counts, which keeps <a b="x>y"> in one
            // piece.
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= in_.size()) return fail("unterminated tag");
        std::string_view content = in_.substr(pos_ + 1, end - pos_ - 1);
        // For "<a/>" the content "a/" loses its slash and the event is Empty. Such an element is
        // not added to open_, because no end tag will follow.
        const bool empty = content.ends_with('/');
        if (empty) content.remove_suffix(1);
        const auto name_end = std::find_if(content.begin(), content.end(), is_space);
        const std::string_view name = content.substr(0, static_cast<std::size_t>(name_end - content.begin()));
        if (name.empty()) return fail("missing element name");
        if (!empty) {
            // Checked before pushing, so at most MAX_DEPTH elements are open at once; this also
            // bounds the stack in parse. Empty elements do not count.
            if (open_.size() >= MAX_DEPTH)
                return fail(fmt::format("elements nested deeper than {}", MAX_DEPTH));
            open_.push_back(name);
        }
        pos_ = end + 1;
        return Event{empty ? EventKind::Empty : EventKind::Start, content};
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    // Names of the open elements, innermost last. They are views into in_ and run parallel to the
    // stack in parse, which has the document root in addition.
    std::vector<std::string_view> open_;
};

std::unexpected<DataError> xml_error(std::string text) {
    return std::unexpected(DataError::xml(std::move(text)));
}

}  // namespace

// Looks at direct children only and returns the first in document order. The pointer refers into
// children, so changing that list can invalidate it.
const Node* Node::child(std::string_view child_name) const {
    const auto it =
        std::find_if(children.begin(), children.end(), [&](const Node& n) { return n.name == child_name; });
    return it == children.end() ? nullptr : &*it;
}

// A missing child, text that is no number and a number beyond 32 bits all give none, so the caller
// cannot tell them apart.
std::optional<std::int32_t> Node::int_(std::string_view child_name) const {
    const Node* c = child(child_name);
    if (c == nullptr) return std::nullopt;
    return text::parse_i32(text::trim(c->text));
}

// Case matters: "True" gives none, just like a missing child.
std::optional<bool> Node::bool_(std::string_view child_name) const {
    const Node* c = child(child_name);
    if (c == nullptr) return std::nullopt;
    const std::string_view t = text::trim(c->text);
    if (t == "1" || t == "true") return true;
    if (t == "0" || t == "false") return false;
    return std::nullopt;
}

// A child holding only white space counts as absent. The view refers to the child's own text and
// must not outlive the node.
std::optional<std::string_view> Node::string(std::string_view child_name) const {
    const Node* c = child(child_name);
    if (c == nullptr) return std::nullopt;
    const std::string_view t = text::trim(c->text);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string_view> Node::attr(std::string_view key) const {
    const auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == key; });
    if (it == attrs.end()) return std::nullopt;
    return std::string_view(it->second);
}

// Takes the content of a tag without its brackets and closing slash. From the content a b = "1" it
// reads the name a, then the key b, skips the spaces around the equals sign and stores the value
// 1.
DataResult<Node> element(std::string_view tag) {
    std::size_t i = 0;
    while (i < tag.size() && !is_space(tag[i]))
        ++i;
    Node node{.name = std::string(tag.substr(0, i)), .attrs = {}, .children = {}, .text = {}};
    while (true) {
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        if (i >= tag.size()) break;
        const std::size_t key_start = i;
        while (i < tag.size() && !is_space(tag[i]) && tag[i] != '=')
            ++i;
        const std::string_view key = tag.substr(key_start, i - key_start);
        // Happens when an equals sign stands where a key should begin, as in a ="1".
        if (key.empty()) return xml_error("attribute without a name");
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            return xml_error(fmt::format("attribute '{}' has no value", key));
        ++i;
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return xml_error(fmt::format("value of attribute '{}' is not quoted", key));
        }
        // Looks for the same quote character that opened the value, so the other kind may occur
        // inside, as in b="it's".
        const std::size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos)
            return xml_error(fmt::format("value of attribute '{}' is not closed", key));
        // Values are stored trimmed, so " 1 " becomes "1".
        const std::string_view value = text::trim(tag.substr(i + 1, close - i - 1));
        i = close + 1;
        // Two attributes need white space between them; b="1"c="2" is refused.
        if (i < tag.size() && !is_space(tag[i])) {
            return xml_error(fmt::format("attribute '{}' is not followed by white space", key));
        }
        // node.attr searches the attributes stored so far, so the test must come before the new
        // one is added.
        if (node.attr(key)) return xml_error(fmt::format("duplicate attribute '{}'", key));
        node.attrs.emplace_back(std::string(key), std::string(value));
    }
    return node;
}

DataResult<Node> parse(std::string_view input) {
    Tokenizer tokenizer(input);
    std::vector<Node> stack;
    // This artificial root takes the top-level elements and is what parse returns, so callers find
    // the document's own element among its children.
    stack.push_back(Node{.name = "#document", .attrs = {}, .children = {}, .text = {}});
    while (true) {
        auto event = tokenizer.next();
        if (!event) return xml_error(fmt::format("at {}: {}", event.error().pos, event.error().text));
        switch (event->kind) {
            case EventKind::Start: {
                auto node = element(event->data);
                if (!node) return std::unexpected(std::move(node.error()));
                // The new node stays on the stack, not yet in its parent, and collects text and
                // children until its end tag.
                stack.push_back(std::move(*node));
                break;
            }
            case EventKind::Empty: {
                auto node = element(event->data);
                if (!node) return std::unexpected(std::move(node.error()));
                // No end event follows an empty element, so it goes straight to its parent.
                stack.back().children.push_back(std::move(*node));
                break;
            }
            case EventKind::End: {
                Node done = std::move(stack.back());
                stack.pop_back();
                // An empty stack means the root itself was just removed: an end tag came while no
                // element was open, a case the Tokenizer lets through.
                if (stack.empty()) return xml_error("unbalanced end tag");
                stack.back().children.push_back(std::move(done));
                break;
            }
            case EventKind::Text:
                // All text directly inside an element ends up in one string, so "<a>x<b/>y</a>"
                // gives a the text "xy".
                stack.back().text += event->data;
                break;
            case EventKind::Ref: {
                // Only the five predefined entities stand for a character; every other reference is dropped.
                const std::string_view name = event->data;
                std::string& t = stack.back().text;
                if (name == "lt") {
                    t += '<';
                } else if (name == "gt") {
                    t += '>';
                } else if (name == "amp") {
                    t += '&';
                } else if (name == "quot") {
                    t += '"';
                } else if (name == "apos") {
                    t += '\'';
                }
                break;
            }
            case EventKind::Ignored:
                break;
            case EventKind::Eof:
                // Besides the root, only elements without an end tag can still be here, so the
                // count in the message leaves the root out.
                if (stack.size() != 1)
                    return xml_error(fmt::format("{} unclosed elements", stack.size() - 1));
                // The explicit move avoids copying the whole tree, since an element of a vector is
                // not moved implicitly on return.
                return std::move(stack.front());
        }
    }
}

}  // namespace qx::data::xml
