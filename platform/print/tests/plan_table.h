#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/print/plan.h"

// The plans every sheet fixture is printed with, checked by qpdf, pdfinfo and pdftoppm. The
// fixtures are three A4 pages, one landscape A4 page and five A4 pages, each page filled with the
// colour of its index; test-made ones also carry a black square in the page's top-left corner.
namespace ulvo_platform::print::testing {

struct Fixtures {
    std::filesystem::path three_a4;
    std::filesystem::path landscape;
    std::filesystem::path five_a4;
    bool marked { false };
    // Columns and rows of two pages on a sheet. Two columns fit A4 pages on A4 sheets exactly as
    // well as two rows, and the columns win the tie; the engine writes A4 in whole twips, a hair
    // wider (595.304 points against 595.276), so its pages fit two rows a hair better.
    std::pair<int, int> two_up_grid { 2, 1 };
};

// Prints each plan of the table and checks the sheets; failures are reported through gtest.
void check_plan_table(Fixtures const& fixtures, std::filesystem::path const& out_dir);

PrintPlan a4_plan();

}
