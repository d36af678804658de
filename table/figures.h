#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ivra {
class App;
}

// The selection's figures as the status bar shows them, in the user's language.
namespace ulvo_table::figures {

// Each figure ("Sum: 6") in the catalog's words ("Sum 6"); a figure whose label the catalog does
// not know, or that has no ": ", stays as the engine wrote it. As many texts as came, in order.
std::vector<std::string> label_figures(std::vector<std::string> figures, ivra::App& app);

// The engine's whole state text as the status area shows it: one of the engine's formula error
// messages, matched whole and exactly, in the catalog's words; else its figures ("Sum: 6; Count:
// 3") each labelled and joined with two spaces. A "; " cuts only before a label of ASCII letters
// and spaces followed by ": ", so a value holding "; " stays whole.
std::string formula_error_text(std::string_view state, ivra::App& app);

}
