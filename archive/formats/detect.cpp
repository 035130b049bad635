// Format detection: every row's test on the archive's head, in the detection order; the last that matches
// decides.
#include "archive/formats/table.h"

int CVeskFiles::GetFileType() {
    if (!veskf) return veskftype_unknown;
    if (!veskf.seek(0)) {
        Fail(s_Fault::HeadUnreadable, "Error seeking to head !\n");
        VeskfInfo.type = veskftype_unknown;
        return veskftype_unknown;
    }
    formats::Head head;
    if (!veskf.read_exact(head.data(), head.size())) {
        Fail(s_Fault::HeadUnreadable, "Error reading head !\n", 0, veskf.read_error());
        VeskfInfo.type = veskftype_unknown;
        return veskftype_unknown;
    }

    // The tests do not exclude one another: kDetectionOrder says why each stands where it does.
    int type = veskftype_unknown;
    for (const veskftypes row : formats::kDetectionOrder)
        if (formats::kFormats[static_cast<std::size_t>(row)]->detect(*this, head, type)) type = row;

    VeskfInfo.type = static_cast<std::int16_t>(type);
    return type;
}
