/*
 * Copies HTML while leaving out the value of each img source that does not start with "data:". One
 * pass looks for "<", and a small cursor class then reads the tag's name and its attributes up to
 * ">" or the end of the text. For each attribute the cursor must be asked for name, has_value and
 * value in that order, as each starts where the one before stopped. The output grows in pieces:
 * "copied" marks the first input byte not yet written or dropped.
 */
#include "lok/paste/image_sources.h"

#include <cstddef>

namespace ulvo_lok::paste {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The engine's HTML reader separates attributes by white space or "/", as browsers do; an
// unquoted value ends only at white space or the tag's end.
bool is_separator(char c)
{
    return is_space(c) || c == '/';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower_word)
{
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_word[i])
            return false;
    return true;
}

bool is_inline_image(std::string_view value)
{
    // The value is compared as written, with no entities decoded, so "&#100;ata:" does not count
    // as inline and is emptied.
    return value.size() >= 5 && equal_ignoring_case(value.substr(0, 5), "data:");
}

class TagReader {
public:
    TagReader(std::string_view html, std::size_t at)
        : m_html(html)
        , m_at(at)
    {
    }

    std::size_t at() const { return m_at; }
    void step() { ++m_at; }
    bool done() const { return m_at >= m_html.size() || m_html[m_at] == '>'; }

    void skip_separators()
    {
        while (m_at < m_html.size() && is_separator(m_html[m_at]))
            ++m_at;
    }

    std::string_view name()
    {
        auto start = m_at;
        while (m_at < m_html.size() && !is_separator(m_html[m_at]) && m_html[m_at] != '>' && m_html[m_at] != '=')
            ++m_at;
        return m_html.substr(start, m_at - start);
    }

    // After an attribute name: true when a value follows, with the reader at its "=".
    bool has_value()
    {
        // The look ahead uses its own position, so a bare attribute, as in "<img hidden src=x>",
        // leaves the reader right behind its name.
        auto after = m_at;
        while (after < m_html.size() && is_space(m_html[after]))
            ++after;
        if (after >= m_html.size() || m_html[after] != '=')
            return false;
        // On success the reader stands at the first character of the value, past the "=" and any
        // white space.
        m_at = after + 1;
        while (m_at < m_html.size() && is_space(m_html[m_at]))
            ++m_at;
        return true;
    }

    // The value's bounds without its quotes; the reader moves past it.
    std::pair<std::size_t, std::size_t> value()
    {
        if (m_at < m_html.size() && (m_html[m_at] == '"' || m_html[m_at] == '\'')) {
            auto quote = m_html[m_at];
            auto start = m_at + 1;
            auto end = m_html.find(quote, start);
            // A quote that is never closed makes the value run to the end of the text.
            if (end == std::string_view::npos)
                end = m_html.size();
            m_at = end == m_html.size() ? end : end + 1;
            return { start, end };
        }
        auto start = m_at;
        while (m_at < m_html.size() && !is_space(m_html[m_at]) && m_html[m_at] != '>')
            ++m_at;
        return { start, m_at };
    }

private:
    std::string_view m_html;
    std::size_t m_at;
};

}

std::string blank_image_sources(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (auto open = html.find('<'); open != std::string_view::npos; open = html.find('<', open + 1)) {
        TagReader tag(html, open + 1);
        // For another tag the search goes on right after its "<", so an img tag written inside its
        // attributes is still found.
        if (!equal_ignoring_case(tag.name(), "img"))
            continue;
        while (!tag.done()) {
            tag.skip_separators();
            if (tag.done())
                break;
            auto name = tag.name();
            // With separators skipped and ">" ruled out, an empty name means the reader is at "=".
            // name() cannot pass that, so without the step the loop would not end.
            if (name.empty()) {
                // A stray "=" where a name belongs; what follows it may still be read as a source.
                tag.step();
                continue;
            }
            if (!tag.has_value())
                continue;
            auto [start, end] = tag.value();
            if (equal_ignoring_case(name, "src") && !is_inline_image(html.substr(start, end - start))) {
                out.append(html.substr(copied, start - copied));
                copied = end;
            }
        }
        // The next search starts where the reader stopped, so a "<" inside a quoted value of this
        // tag does not open another one.
        open = tag.at() == 0 ? open : tag.at() - 1;
    }
    out.append(html.substr(copied));
    return out;
}

}
