#pragma once

#include <optional>
#include <string_view>

namespace base::text {

// Splits decoded delimited text into rows and fields, fed a run of characters at a time. The
// reader tells its handler each character of a field's content (`character`), each field's end
// (`field_end`) and each row's end (`row_end`), so nothing of the text has to be kept.
//
// A row ends at a line feed, a carriage return with a line feed, a carriage return alone, or the
// end of the text; a line break at the very end starts no further row, and an empty line is a row
// of one empty field. With a quote character, the spaces before a field's opening quote are
// passed over (unless the space is the separator); inside quotes a doubled quote is one quote,
// separators and line breaks belong to the content, and an open quote runs to the end of the
// text; what follows the closing quote up to the field's end is appended. A field that does not
// start with the quote is read as it stands, its leading spaces included.
template<class Handler>
class FieldReader {
public:
    FieldReader(Handler& handler, char32_t separator, std::optional<char32_t> quote)
        : h_(handler)
        , separator_(separator)
        , quote_(quote)
    {
    }

    void push(std::u32string_view text)
    {
        for (char32_t c : text)
            step(c);
    }

    void finish()
    {
        if (state_ == State::Between)
            return;
        if (state_ == State::Leading)
            flush_spaces();
        end_row();
    }

private:
    enum class State {
        Between, // no row open
        Leading, // at a field's start, passing over spaces before a quote
        Plain,
        Quoted,
        QuoteInQuoted, // a quote seen inside quotes: the closing one, or the first of two
        AfterQuote,
    };

    void flush_spaces()
    {
        for (; spaces_; --spaces_)
            h_.character(U' ');
    }

    void end_field()
    {
        h_.field_end();
        state_ = State::Leading;
    }

    void end_row()
    {
        h_.field_end();
        h_.row_end();
        state_ = State::Between;
    }

    void step(char32_t c)
    {
        if (after_cr_) {
            after_cr_ = false;
            if (c == U'\n')
                return;
        }
        switch (state_) {
        case State::Between:
            state_ = State::Leading;
            [[fallthrough]];
        case State::Leading:
            if (quote_ && c == U' ' && separator_ != U' ') {
                ++spaces_;
                return;
            }
            if (quote_ && c == *quote_) {
                spaces_ = 0;
                state_ = State::Quoted;
                return;
            }
            flush_spaces();
            state_ = State::Plain;
            [[fallthrough]];
        case State::Plain:
        case State::AfterQuote:
            break;
        case State::Quoted:
            if (c == *quote_)
                state_ = State::QuoteInQuoted;
            else
                h_.character(c);
            return;
        case State::QuoteInQuoted:
            if (c == *quote_) {
                h_.character(c);
                state_ = State::Quoted;
                return;
            }
            state_ = State::AfterQuote;
            break;
        }
        if (c == separator_)
            end_field();
        else if (c == U'\n')
            end_row();
        else if (c == U'\r') {
            end_row();
            after_cr_ = true;
        } else
            h_.character(c);
    }

    Handler& h_;
    char32_t separator_;
    std::optional<char32_t> quote_;
    State state_ = State::Between;
    std::size_t spaces_ = 0;
    bool after_cr_ = false;
};

}
