// The program's icon as SVG text, read from data/dev.vesk.Workbench.svg at
// build time: the same drawing as the installed and the window icons.
#pragma once

#include "icon_svg_data.hpp"
