#pragma once
// Whether bytes are a well-formed XML document declared in windows-1252, by expat.
#include <string>
#include <string_view>

// Empty when well-formed; otherwise what expat reported and where.
std::string XmlWellFormedError(std::string_view bytes);
