// Small feeds of every format, shared by the parser and probe tests.
#pragma once

namespace feedtest {

extern const char kRss20Feed[];
extern const char kRss10Feed[];
extern const char kAtom03Feed[];
extern const char kAtom10Feed[];
extern const char kRss091WithDoctype[];   // "%DTD%" stands for the DTD's address

} // namespace feedtest
