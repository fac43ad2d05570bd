// Build-time page generator: turns public/ into the C++ source of the embedded pages.
//
//   zaltor_page_generator <public folder> <output .cpp> [<folder to also write the pages to>]
//
// index.html is taken as it is. Every row of splash_pages.json becomes one splash page:
// splash.template.html with its {{key}} placeholders filled from the row and the row's theme
// ({{key}} writes the value HTML-escaped, {{js:key}} as a JavaScript string literal). Each
// page is checked (a splash page has exactly one inline <style> and one inline <script>,
// index.html none), the SHA-256 of its script is taken for the content-security policy, and
// the page is compressed with zlib.
#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::string>;

struct Page {
    std::string name;
    std::string html;
};

struct PageFacts {
    std::string script_sha256;  // empty: no script
    std::size_t style_nonce_offset = static_cast<std::size_t>(-1);
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + path.string());
}

std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A double-quoted JavaScript string literal that cannot end the script element early.
std::string js_string(const std::string& text) {
    std::string out = nlohmann::json(text).dump();
    std::string safe;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '<') {
            safe += "\\u003c";
        } else if (c == '>') {
            safe += "\\u003e";
        } else if (out.compare(i, 3, "\xE2\x80\xA8") == 0) {
            safe += "\\u2028";
            i += 2;
        } else if (out.compare(i, 3, "\xE2\x80\xA9") == 0) {
            safe += "\\u2029";
            i += 2;
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string fill_template(const std::string& tmpl, const Values& values, const std::string& page) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = tmpl.find("{{", pos);
        if (open == std::string::npos) break;
        const std::size_t close = tmpl.find("}}", open);
        if (close == std::string::npos) fail(page + ": unclosed placeholder");
        out.append(tmpl, pos, open - pos);
        std::string key = tmpl.substr(open + 2, close - open - 2);
        bool as_js = false;
        if (key.rfind("js:", 0) == 0) {
            as_js = true;
            key.erase(0, 3);
        }
        const auto it = values.find(key);
        if (it == values.end()) {
            std::string message = page;
            message += ": no value for placeholder {{";
            message += key;
            message += "}}";
            fail(message);
        }
        out += as_js ? js_string(it->second) : html_escape(it->second);
        pos = close + 2;
    }
    out.append(tmpl, pos);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = haystack.find(needle); p != std::string::npos;
         p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string sha256_base64(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        fail("SHA-256 failed");
    return base64(digest, len);
}

// Checks the page's inline elements and finds what the origin needs to serve it.
PageFacts examine(const Page& page, bool splash) {
    const std::string low = lower(page.html);
    const std::size_t scripts = count_of(low, "<script");
    const std::size_t styles = count_of(low, "<style");
    const std::size_t want = splash ? 1 : 0;
    if (scripts != want || styles != want)
        fail(page.name + ": expected " + std::to_string(want) +
             " inline <script> and <style> elements, found " + std::to_string(scripts) + " and " +
             std::to_string(styles));
    // The policy admits the one style element by its nonce and the one script by its hash:
    // a style attribute in the markup would be refused by the web view.
    if (low.find(" style=") != std::string::npos)
        fail(page.name + ": style attributes are refused");
    PageFacts facts;
    if (!splash) return facts;

    const std::size_t script_open = low.find("<script>");
    if (script_open == std::string::npos) fail(page.name + ": the <script> tag takes no attribute");
    const std::size_t body_begin = script_open + 8;
    const std::size_t body_end = low.find("</script", body_begin);
    if (body_end == std::string::npos) fail(page.name + ": unterminated <script>");
    facts.script_sha256 = sha256_base64(page.html.substr(body_begin, body_end - body_begin));

    const std::size_t style_open = low.find("<style>");
    if (style_open == std::string::npos) fail(page.name + ": the <style> tag takes no attribute");
    facts.style_nonce_offset = style_open + 6;
    return facts;
}

std::vector<std::uint8_t> compress(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
        fail("zlib compression failed");
    out.resize(size);
    return out;
}

std::vector<Page> build_pages(const fs::path& public_dir) {
    std::vector<Page> pages;
    pages.push_back({"index.html", read_file(public_dir / "index.html")});

    const std::string tmpl = read_file(public_dir / "splash.template.html");
    const nlohmann::json table = nlohmann::json::parse(read_file(public_dir / "splash_pages.json"));
    std::set<std::string> names{"index.html"};
    for (const auto& row : table.at("pages")) {
        const std::string name = row.at("path").get<std::string>();
        if (name.rfind("splash", 0) != 0 || !names.insert(name).second)
            fail("bad or repeated page path: " + name);
        Values values;
        for (const auto& [key, value] :
             table.at("themes").at(row.at("theme").get<std::string>()).items())
            values[key] = value.get<std::string>();
        for (const auto& [key, value] : row.items()) values[key] = value.get<std::string>();
        values.try_emplace("cyan-400", values.at("blue-400"));
        values.try_emplace("subtitle_markup", values.at("subtitle_en"));
        // The wordmark's first three letters are drawn light, the rest in the accent style.
        const std::string& wordmark = values.at("wordmark");
        for (char c : wordmark)
            if (static_cast<unsigned char>(c) >= 0x80) fail(name + ": wordmark must be ASCII");
        values["wordmark_light"] = wordmark.substr(0, 3);
        values["wordmark_accent"] = wordmark.size() > 3 ? wordmark.substr(3) : "";
        pages.push_back({name, fill_template(tmpl, values, name)});
    }
    // White space after </html> would end up inside the body.
    for (Page& page : pages) {
        while (!page.html.empty() && std::isspace(static_cast<unsigned char>(page.html.back())))
            page.html.pop_back();
    }
    return pages;
}

std::string emit_source(const std::vector<Page>& pages, const std::vector<PageFacts>& facts) {
    std::ostringstream out;
    out << "// Generated by zaltor_page_generator from public/. Do not edit.\n"
           "#include \"startup/embedded_pages.h\"\n\n"
           "namespace zaltor {\nnamespace {\n\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::vector<std::uint8_t> bytes = compress(pages[i].html);
        out << "// " << pages[i].name << "\nconstexpr std::uint8_t page_" << i << "[] = {";
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            if (b % 16 == 0) out << "\n   ";
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02x,", bytes[b]);
            out << hex;
        }
        out << "\n};\n\n";
    }
    out << "constexpr EmbeddedPage pages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out << "    {\"" << pages[i].name << "\", page_" << i << ", " << pages[i].html.size()
            << ", \"" << facts[i].script_sha256 << "\", ";
        if (facts[i].style_nonce_offset == static_cast<std::size_t>(-1))
            out << "EmbeddedPage::no_style";
        else
            out << facts[i].style_nonce_offset;
        out << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
           "std::span<const EmbeddedPage> embedded_pages() { return pages; }\n\n"
           "}  // namespace zaltor\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: " << argv[0] << " <public folder> <output .cpp> [<page folder>]\n";
        return 2;
    }
    try {
        const std::vector<Page> pages = build_pages(argv[1]);
        std::vector<PageFacts> facts;
        facts.reserve(pages.size());
        for (const Page& page : pages) facts.push_back(examine(page, page.name != "index.html"));
        if (argc == 4) {
            fs::create_directories(argv[3]);
            for (const Page& page : pages) write_file(fs::path(argv[3]) / page.name, page.html);
        }
        // Write through a temporary file so an interrupted run never leaves half a source.
        const fs::path out = argv[2];
        const fs::path tmp = out.string() + ".tmp";
        write_file(tmp, emit_source(pages, facts));
        fs::rename(tmp, out);
    } catch (const std::exception& e) {
        std::cerr << "zaltor_page_generator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
