/*
 * Both directions go through UTF-16, ICU's pivot form: each text is measured, converted to 16-bit
 * units, then converted on. TTextEncoder keeps one converter open for its lifetime, so Convert
 * changes shared state and one object must not serve two threads at once. DecodeText opens and
 * closes its own for each call.
 */
#include "export/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <vector>

namespace zv {

TTextEncoder::TTextEncoder(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        converter_ = nullptr;
        return;
    }
    // A character without bytes stops the conversion instead of becoming a substitute.
    ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    // With fallbacks on, a character could be written as a near match that does not decode back to
    // it.
    ucnv_setFallback(converter_, false);
    if (U_FAILURE(status)) {
        ucnv_close(converter_);
        converter_ = nullptr;
    }
}

TTextEncoder::~TTextEncoder() {
    if (converter_) ucnv_close(converter_);
}

// utf8 must not view out, which is emptied first and stays empty on failure.
bool TTextEncoder::Convert(std::string_view utf8, std::string& out) {
    out.clear();
    if (!converter_) return false;
    if (utf8.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // Measuring into no buffer reports an overflow as its normal outcome; only other errors mean
    // bad input.
    u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    std::vector<UChar> wide(static_cast<size_t>(units));
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), units, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &status);
    if (U_FAILURE(status)) return false;  // not UTF-8
    ucnv_resetFromUnicode(converter_);
    // Worst-case room, trimmed below: one unit in cp932 reserves (1 + 10) * 2 = 22 bytes, and "あ"
    // keeps 2.
    out.resize(
        static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(converter_))));
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                      wide.data(), units, &status);
    if (U_FAILURE(status)) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
}

bool DecodeText(const char* name, std::string_view bytes, std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name, &status);
    if (U_FAILURE(status)) return false;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Two units a byte plus a NUL: 3 bytes get 7. A longer result would fail, not be cut.
    std::vector<UChar> wide(bytes.size() * 2 + 1);
    const int32_t units = ucnv_toUChars(conv, wide.data(), static_cast<int32_t>(wide.size()),
                                        bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Closed before status is tested, so a failure leaks nothing.
    ucnv_close(conv);
    if (U_FAILURE(status)) return false;
    int32_t len = 0;
    u_strToUTF8(nullptr, 0, &len, wide.data(), units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    utf8.resize(static_cast<size_t>(len));
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), len, nullptr, wide.data(), units, &status);
    return U_SUCCESS(status);
}

}  // namespace zv
