// The settings file parser, on text as a person might have edited it. What it reads must come
// back the same when written out and read again, or a program that rewrites the file would change
// settings it never touched.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "reg_text.h"

namespace {

bool SameTree(const RegTree& a, const RegTree& b) {
    const std::vector<RegKey>& x = a.Keys();
    const std::vector<RegKey>& y = b.Keys();
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k) {
        if (x[k].Section() != y[k].Section() || x[k].Values().size() != y[k].Values().size()) return false;
        for (size_t v = 0; v < x[k].Values().size(); ++v) {
            const RegValue& p = x[k].Values()[v];
            const RegValue& q = y[k].Values()[v];
            if (p.name != q.name || p.type != q.type || p.data != q.data) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<RegTree> tree = RegParse(text, &error);
    if (!tree) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string written = RegFormat(*tree);
    const std::optional<RegTree> again = RegParse(written, &error);
    if (!again || !SameTree(*tree, *again)) {
        std::fprintf(stderr, "settings changed on rewrite (%s); written as:\n%s\n", error.c_str(), written.c_str());
        std::abort();
    }
    return 0;
}
