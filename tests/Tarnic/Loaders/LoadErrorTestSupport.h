// How the loader tests read the errors of a failed load: the exact text of an error raised by an
// element of a one-line test document, and a glob match for a message wrapped in its position.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "Xml/XmlTestSupport.h"

namespace Vesk::LoaderTesting {

// The whole exception chain text matches Pattern ("*" any run, "#" digits).
MATCHER_P(WrappedAs, Pattern, "") { return Testing::MatchesGlob(arg, Pattern); }

// The text of a load error raised in the start (or end) event of Element at Column of the first line of
// "test.xml", the element being of namespace Ns.
inline std::string LoadError(const char* Element, int Column, const std::string& Message,
                             const char* Event = "start", const char* Ns = "urn:morvane:script") {
  return std::string("Error handling ") + Event + " of \"" + Element + "\" of namespace \"" + Ns +
         "\" in file \"test.xml\" on line 1 and column " + std::to_string(Column) + " | " + Message;
}

}  // namespace Vesk::LoaderTesting
