/*
 * Replaces SQLite's lower() and LIKE on one connection with versions that ignore letter case
 * across Unicode. tokens turns a case-folded pattern into wildcard and literal tokens, and
 * likeMatch walks those tokens against the case-folded text. lowerFunc and likeFunc are the
 * callbacks SQLite calls; both read their arguments through textArg. installCaseFolding registers
 * lower with one argument and like with two and three arguments, stopping at the first
 * registration that fails.
 */
#include "datastore/sqlitefunctions.h"

#include <QList>
#include <QStringDecoder>

#include <sqlite3.h>

#include <vector>

namespace kv {

namespace {

// Any stands for "%", One for "_", and Literal for one case-folded code point held in ch.
struct Token {
    enum Kind { Any, One, Literal } kind;
    char32_t ch = 0;
};

std::vector<Token> tokens(const QString &pattern, QChar escape)
{
    std::vector<Token> out;
    // The pattern is folded and split into UCS-4 code points, so a character outside the BMP is
    // one token and "_" matches it whole.
    const QList<uint> cps = pattern.toCaseFolded().toUcs4();
    // The escape is folded the same way so it can be compared with the folded pattern; 0 means
    // there is no escape.
    const char32_t esc = escape.isNull() ? 0 : QString(escape).toCaseFolded().toUcs4().value(0);
    for (qsizetype i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        // An escape followed by any character makes that character literal, including "%" and "_":
        // with escape "\", the pattern "a\%" gives Literal a, Literal %. An escape at the very end
        // falls through to the branches below.
        if (esc != 0 && c == esc && i + 1 < cps.size())
            out.push_back({Token::Literal, cps[++i]});
        else if (c == U'%')
            out.push_back({Token::Any, 0});
        else if (c == U'_')
            out.push_back({Token::One, 0});
        else
            out.push_back({Token::Literal, c});
    }
    return out;
}

QString textArg(sqlite3_value *v)
{
    // The text as stored: QString::fromUtf8 would drop a leading U+FEFF as a byte-order mark.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(p, sqlite3_value_bytes(v)));
}

void lowerFunc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A NULL argument gives NULL, as SQL's lower does.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray out = textArg(argv[0]).toLower().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because out is freed when this function
    // returns.
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// like(pattern, text [, escape]), the function behind "text LIKE pattern [ESCAPE escape]".
void likeFunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // If any argument is NULL, the result is NULL, whether it is the pattern, the text or the
    // escape.
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    QChar escape;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        // size() counts UTF-16 units, so an escape outside the BMP is refused along with empty or
        // longer escapes.
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.at(0);
    }
    // SQLite passes the pattern first and the text second.
    sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), escape) ? 1 : 0);
}

} // namespace

bool likeMatch(const QString &pattern, const QString &text, QChar escape)
{
    const std::vector<Token> p = tokens(pattern, escape);
    const QList<uint> t = text.toCaseFolded().toUcs4();
    // Greedy match with one back-tracking point: the last "%" seen.
    std::size_t pi = 0, ti = 0;
    // std::size_t(-1) means no "%" has been seen yet. For pattern "a%c" and text "abc", "a"
    // matches, "%" records starP 1 and starT 1, "c" fails against "b", the retry moves ti to 2,
    // and "c" then matches.
    std::size_t starP = std::size_t(-1), starT = 0;
    while (ti < std::size_t(t.size())) {
        if (pi < p.size() && (p[pi].kind == Token::One || (p[pi].kind == Token::Literal && p[pi].ch == t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi].kind == Token::Any) {
            starP = pi++;
            starT = ti;
        } else if (starP != std::size_t(-1)) {
            pi = starP + 1;
            // On a retry, the last "%" takes one more text character and matching starts again
            // from the token after it.
            ti = ++starT;
        } else {
            return false;
        }
    }
    // Any "%" left at the end of the pattern matches the empty rest of the text.
    while (pi < p.size() && p[pi].kind == Token::Any)
        ++pi;
    return pi == p.size();
}

QString installCaseFolding(sqlite3 *db)
{
    // SQLITE_DETERMINISTIC declares that the same arguments always give the same result.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function(db, "lower", 1, flags, nullptr, lowerFunc, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunc, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunc, nullptr, nullptr);
    // On success this returns an empty text. Otherwise it returns the connection's message for the
    // registration that failed.
    return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace kv
