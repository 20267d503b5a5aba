/*
 * Splits a Prefer header value on commas and sets the matching field for each recognised token,
 * ignoring all others. When tokens of one group repeat, the last one wins: "count=exact,
 * count=planned" gives Planned. returnGiven records whether any return= token appeared, because
 * ret alone defaults to Minimal.
 */
#include "prefer_header.h"

#include <QList>

namespace lb {

Prefer Prefer::parse(const QByteArray& header)
{
    Prefer p;
    for (const QByteArray& raw : header.split(',')) {
        const QByteArray token = raw.trimmed();
        if (token == "return=representation") {
            p.ret = Return::Representation;
            p.returnGiven = true;
        } else if (token == "return=minimal") {
            p.ret = Return::Minimal;
            p.returnGiven = true;
        } else if (token == "return=headers-only") {
            p.ret = Return::HeadersOnly;
            p.returnGiven = true;
        } else if (token == "resolution=merge-duplicates") {
            p.resolution = Resolution::MergeDuplicates;
        } else if (token == "resolution=ignore-duplicates") {
            p.resolution = Resolution::IgnoreDuplicates;
        } else if (token == "count=exact") {
            p.count = Count::Exact;
        } else if (token == "count=planned") {
            p.count = Count::Planned;
        } else if (token == "count=estimated") {
            p.count = Count::Estimated;
        }
    }
    return p;
}

} // namespace lb
