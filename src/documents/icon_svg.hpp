// The program's icon as SVG text: a page with a Markdown "M" and a down arrow.
#pragma once

#include <string_view>

namespace vesk {

inline constexpr std::string_view kIconSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <rect x="8" y="8" width="112" height="112" rx="24" fill="#3b5b7c"/>
  <rect x="20" y="36" width="88" height="56" rx="10" fill="none" stroke="#f4efe6" stroke-width="7"/>
  <path d="M34 80V48l12 14 12-14v32" fill="none" stroke="#f4efe6" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M82 48v30m-11-11 11 12 11-12" fill="none" stroke="#f4efe6" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)svg";

}  // namespace vesk
