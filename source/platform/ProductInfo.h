#pragma once

// The product's name and version, as hosts, the window and the tools show them.

namespace QSP
{
inline constexpr const char* productName = "Velmora Quellspan";
inline constexpr const char* versionString = QSP_VERSION_STRING;
}
