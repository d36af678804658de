#include <charconv>

#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

std::optional<std::uint32_t> code(std::string_view text)
{
    std::uint32_t value = 0;
    auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc {} || stop != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> number(std::u16string_view piece)
{
    std::string ascii;
    for (auto unit : piece) {
        if (unit > 0x7F)
            return std::nullopt;
        ascii.push_back(static_cast<char>(unit));
    }
    double value = 0;
    auto [stop, failure] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ascii.empty() || failure != std::errc {} || stop != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

// Cuts a line at the separators; a piece in quotes keeps its separators, and a doubled quote
// inside it stands for one.
std::vector<std::u16string> cut(std::u16string_view line, std::u16string_view separators, char16_t quote)
{
    std::vector<std::u16string> pieces(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto unit = line[i];
        if (quote && unit == quote) {
            if (quoted && i + 1 < line.size() && line[i + 1] == quote) {
                pieces.back().push_back(quote);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && separators.find(unit) != std::u16string_view::npos) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(unit);
        }
    }
    return pieces;
}

}

base::Result<void> split_columns(ffi::Office& office, std::string_view options)
{
    auto fields = std::string(options);
    auto comma = fields.find(',');
    auto separator_codes = fields.substr(0, comma);
    std::u16string separators;
    for (std::size_t start = 0; start <= separator_codes.size();) {
        auto slash = std::min(separator_codes.find('/', start), separator_codes.size());
        auto value = code(std::string_view(separator_codes).substr(start, slash - start));
        if (!value || *value == 0 || *value > 0xFFFF)
            return base::Error::invalid_input(fmt::format("data.columns: no separators in {}", options));
        separators.push_back(static_cast<char16_t>(*value));
        start = slash + 1;
    }
    char16_t quote = 0;
    if (comma != std::string::npos) {
        auto rest = fields.substr(comma + 1);
        auto value = code(rest.substr(0, rest.find(',')));
        if (value && *value <= 0xFFFF)
            quote = static_cast<char16_t>(*value);
    }
    auto at = TRY(current(office, ".uno:TextToColumns"));
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index || selected->StartColumn != selected->EndColumn)
        return base::Error::invalid_input("data.columns: the selection is no part of one column");
    try {
        // Cell by cell, each write a step of the view's own undo: the API's undo context would make
        // them one step, but one that belongs to no view, which the kit refuses to undo, and every
        // step below it with it. A write of the whole block (`setDataArray`) is one step, but its
        // undo leaves the cells that were empty holding their pieces.
        for (auto row = selected->StartRow; row <= selected->EndRow; ++row) {
            auto source = at.sheet->getCellByPosition(selected->StartColumn, row);
            uno::Reference<star::text::XText> text(source, uno::UNO_QUERY_THROW);
            auto line = text->getString();
            std::u16string_view view(reinterpret_cast<char16_t const*>(line.getStr()), static_cast<std::size_t>(line.getLength()));
            if (view.empty())
                continue;
            auto pieces = cut(view, separators, quote);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                auto target = at.sheet->getCellByPosition(selected->StartColumn + static_cast<sal_Int32>(i), row);
                auto const& piece = pieces[i];
                if (auto value = number(piece)) {
                    target->setValue(*value);
                } else {
                    // Written as text, so a piece starting with "=" stays what it says.
                    uno::Reference<star::text::XText>(target, uno::UNO_QUERY_THROW)
                        ->setString(OUString(reinterpret_cast<sal_Unicode const*>(piece.data()), static_cast<sal_Int32>(piece.size())));
                }
            }
        }
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on data.columns: {}", utf8(failure.Message)));
    }
    return {};
}

}
