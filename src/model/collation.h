#pragma once
// The one ICU collation of the user's locale, for the folder order and the list's sort.

#include <string>

namespace zv {

enum class TCollationStrength {
    IgnoreCase,  // secondary: accents count, letter case does not (the folder order)
    Full,        // the locale's own (tertiary for most): case counts last (the list's sort)
};

// <0, 0 or >0 by collation; bytes that are not UTF-8 collate as U+FFFD. Without a
// collator (none could be made) the bytes compare, A to Z as a to z.
int CollateCompare(const std::string& a, const std::string& b, TCollationStrength strength);
// Collation order, then bytes, so that an order is always the same.
bool CollateLess(const std::string& a, const std::string& b, TCollationStrength strength);
// ICU sort key: keys end with one 0 byte and hold no other, so two keys compare bytewise
// as their texts collate, and keys can be concatenated for a compound order.
std::string CollationKey(const std::string& text, TCollationStrength strength);

}  // namespace zv
