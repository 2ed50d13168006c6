#include "model/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ascii.h"

namespace zv {
namespace {

// The locale's collator, or the root order's where the locale has none.
icu::Collator* Make() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C locale becomes en_US_POSIX, whose order is that of the bytes and keeps case
    // apart; it states no language, so the root order serves it.
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    return U_SUCCESS(status) ? collator.release() : nullptr;
}

// Made once per strength (building a collator is far dearer than a comparison) and never
// destroyed, so that a sort during the program's exit still finds it.
const icu::Collator* Collator(TCollationStrength strength) {
    static const icu::Collator* const ignoreCase = [] {
        icu::Collator* collator = Make();
        if (collator) collator->setStrength(icu::Collator::SECONDARY);
        return collator;
    }();
    static const icu::Collator* const full = Make();
    return strength == TCollationStrength::IgnoreCase ? ignoreCase : full;
}

}  // namespace

int CollateCompare(const std::string& a, const std::string& b, TCollationStrength strength) {
    if (const icu::Collator* collator = Collator(strength)) {
        UErrorCode status = U_ZERO_ERROR;
        const int order = collator->compareUTF8(a, b, status);
        return U_SUCCESS(status) ? order : 0;
    }
    return CompareNoCaseASCII(a, b);
}

bool CollateLess(const std::string& a, const std::string& b, TCollationStrength strength) {
    const int order = CollateCompare(a, b, strength);
    return order != 0 ? order < 0 : a < b;
}

std::string CollationKey(const std::string& text, TCollationStrength strength) {
    const icu::Collator* collator = Collator(strength);
    if (!collator) return text + '\0';
    const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
    std::string key(static_cast<size_t>(wide.length()) * 4 + 16, '\0');
    for (;;) {
        const int32_t need = collator->getSortKey(wide, reinterpret_cast<uint8_t*>(key.data()),
                                                  static_cast<int32_t>(key.size()));
        if (need <= 0) return text + '\0';
        if (need <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(need));
            return key;
        }
        key.resize(static_cast<size_t>(need));
    }
}

}  // namespace zv
