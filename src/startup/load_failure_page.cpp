/*
 * Builds a self-contained HTML page, style and script included, that reports a failed load and
 * offers a retry. load_failure_page picks one of two constant sets of texts, then joins them with
 * the failure's details. Values from outside reach the markup through html(), except the accent
 * colour, which goes into the style and is checked by colour() instead.
 */
#include "startup/load_failure_page.h"

#include "config/edition_catalogue.h"
#include "platform/util/utf8.h"

namespace zaltor {
namespace {

// One language's wording. `status`, `failed` and `log` are prefixes to which a value is appended
// directly, so each ends with its own space.
struct Texts {
    const char* lang;
    const char* heading;
    const char* status;
    const char* failed;
    const char* log;
    const char* retry;
};

constexpr Texts kFrench{"fr",
                        "L'interface n'a pas pu être chargée",
                        "Réponse du serveur local : HTTP ",
                        "Échec du chargement : ",
                        "Journal du serveur local : ",
                        "Réessayer"};
constexpr Texts kEnglish{"en",
                         "The interface could not be loaded",
                         "Local server answered: HTTP ",
                         "Load failed: ",
                         "Local server log: ",
                         "Retry"};

// Escaped for text and attribute values; bytes that are not UTF-8 become U+FFFD.
std::string html(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto sequence = decode_utf8_at(text, at);
        // Only one byte is skipped, so decoding resumes at the very next one: "a", a stray 0xFF,
        // "b" gives "a", U+FFFD, "b", and three stray bytes in a row give three marks.
        if (!sequence) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // Whole sequences are compared, so a multi-byte character is copied unchanged. One pass
        // over the input also means that inserted entities are not escaped again: "<" gives
        // "&lt;", not "&amp;lt;".
        const std::string_view bytes = text.substr(at, sequence->length);
        at += sequence->length;
        if (bytes == "&") {
            out += "&amp;";
        } else if (bytes == "<") {
            out += "&lt;";
        } else if (bytes == ">") {
            out += "&gt;";
        } else if (bytes == "\"") {
            out += "&quot;";
        } else if (bytes == "'") {
            out += "&#39;";
        } else {
            out += bytes;
        }
    }
    return out;
}

// A colour as "#RRGGBB", or the default when it is anything else (it is put in a style).
std::string colour(const std::string& hex) {
    // The digit search starts at index 1, past the '#'. "#12AB" fails on its length, "#12345;" has
    // seven characters but fails on the ';', and both give the default.
    const bool usable = hex.size() == 7 && hex[0] == '#' &&
                        hex.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    return usable ? hex : "#0F3474";
}

}  // namespace

std::string accent_color_of(const std::string& edition_id) {
    for (const CatalogueEdition& edition : edition_catalogue) {
        if (edition.id == edition_id) return std::string(edition.accent_color_hex);
    }
    return "#0F3474";
}

std::string load_failure_page(const LoadFailureTexts& texts, const shell::LoadFailure& failure) {
    const Texts& t = texts.language == "en" ? kEnglish : kFrench;
    const std::string accent = colour(texts.accent_color_hex);
    // A status above 0 means that a server answered, and it takes precedence over the reason: 502
    // in English reads "Local server answered: HTTP 502". Otherwise the reason is shown.
    std::string what =
        failure.status > 0 ? t.status + std::to_string(failure.status) : t.failed + failure.reason;
    std::string page = std::string("<!DOCTYPE html>\n<html lang=\"") + t.lang +
                       R"("><head><meta charset="utf-8"><title>)" + html(texts.display_name) +
                       "</title><style>"
                       "body{margin:0;font-family:sans-serif;background:#E8EEF7;color:#1f2937;"
                       "display:flex;align-items:center;justify-content:center;min-height:100vh}"
                       "main{background:#fff;border-top:6px solid " +
                       accent +
                       ";border-radius:8px;padding:32px 40px;max-width:640px;"
                       "box-shadow:0 8px 24px rgba(15,52,116,.15)}"
                       "h1{color:" +
                       accent +
                       ";font-size:22px;margin:0 0 16px}p{margin:8px 0;word-break:break-all}"
                       "button{margin-top:20px;padding:10px 24px;border:0;border-radius:6px;"
                       "background:" +
                       accent +
                       ";color:#fff;font-size:15px;cursor:pointer}"
                       "</style></head><body data-retry=\"" +
                       html(failure.url) + "\"><main><h1>" + html(t.heading) + "</h1><p>" +
                       html(what) + "</p>";
    // Label and path are joined before escaping, so both are escaped once, together.
    if (!texts.backend_log.empty()) page += "<p>" + html(t.log + texts.backend_log) + "</p>";
    // The script is constant text. It reads the address back from data-retry, where the browser
    // has already undone the escaping, so "&amp;" is "&" again. location.replace keeps this
    // failure page out of the history, so going back does not return to it.
    page += std::string("<button id=\"retry\" autofocus>") + html(t.retry) +
            "</button></main><script>document.getElementById('retry').onclick=function(){"
            "location.replace(document.body.dataset.retry)};</script></body></html>\n";
    return page;
}

}  // namespace zaltor
