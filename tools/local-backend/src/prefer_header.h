#pragma once

#include <QByteArray>

namespace lb {

// The Prefer header's tokens this server acts on; any other token is ignored.
struct Prefer {
    enum class Return { Minimal, Representation, HeadersOnly };
    Return ret = Return::Minimal;
    bool returnGiven = false;
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };
    Resolution resolution = Resolution::None;
    // count=planned and count=estimated are answered with the exact count here.
    enum class Count { None, Exact, Planned, Estimated };
    Count count = Count::None;

    static Prefer parse(const QByteArray& header);
};

} // namespace lb
