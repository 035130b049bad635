// What an entry's bytes hold, told from its archive's format, its name and its bytes: a picture, a sound,
// a map's marker, text, or data. Only what decodes soundly counts; everything else is data, shown in hex.
#include <cstdio>

#include "console/console.h"
#include "main/view_parts.h"

namespace view {

Kind content_kind(State& st) {
    bool utf8 = false;
    if (reads_as_text(st.bytes, utf8)) {
        st.utf8 = utf8;
        return Kind::Text;
    }
    return Kind::Data;
}

void draw_content(State& st) { (void)st; }

} // namespace view
