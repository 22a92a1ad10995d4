/*
 * Edits an xlsx workbook as a zip archive. The XML of each entry under xl/charts/chart is parsed
 * with pugixml. A requested series found among a chart's scatter series, matched by its Y-value
 * reference, is moved into a second scatter plot with its own copied pair of value axes, the new Y
 * axis drawn on the right. Edited parts replace their entries, and the file is written only when
 * every series was found and zip_close succeeds. Any earlier failure discards the archive, which
 * leaves the file as it was.
 */
#include "reportlib/chartaxis.h"

#include <QFile>

#include <pugixml.hpp>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kv {

namespace {

// Unless released for zip_close, the archive is discarded without writing, so every early return
// leaves the workbook untouched.
struct ZipCloser {
    void operator()(zip_t *z) const
    {
        if (z)
            zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

QString zipError(zip_t *z) { return QString::fromUtf8(zip_strerror(z)); }

// Sheet name and range of a formula reference such as 'Raw Data Graph'!$Z$2:$Z$9.
bool splitRef(const std::string &ref, std::string &sheet, std::string &range)
{
    // The last "!" is used, so a quoted sheet name that contains "!" still splits correctly.
    const auto bang = ref.rfind('!');
    if (bang == std::string::npos)
        return false;
    sheet = ref.substr(0, bang);
    range = ref.substr(bang + 1);
    // Outer quotes are stripped and doubled quotes collapse, so 'Bob''s'!$A$1 gives the sheet
    // Bob's and the range $A$1:$A$1.
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
        std::string unq;
        for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
            unq += sheet[i];
            if (sheet[i] == '\'' && sheet[i + 1] == '\'')
                ++i;
        }
        sheet = unq;
    }
    // A one-cell range is written without its second half.
    if (range.find(':') == std::string::npos)
        range += ':' + range;
    return true;
}

pugi::xml_node axisById(pugi::xml_node plotArea, const char *id)
{
    // Only c:valAx axes are searched; a null node is returned when no axis carries the id.
    for (pugi::xml_node ax = plotArea.child("c:valAx"); ax; ax = ax.next_sibling("c:valAx"))
        if (std::strcmp(ax.child("c:axId").attribute("val").value(), id) == 0)
            return ax;
    return {};
}

// Sets <name val="..."> inside an axis, inserting it after `after` when missing.
void setChildVal(pugi::xml_node ax, const char *name, const char *value, const char *after)
{
    pugi::xml_node n = ax.child(name);
    if (!n) {
        pugi::xml_node prev = ax.child(after);
        // A missing element goes right after `after` when that exists, else first in the axis; for
        // example, c:delete is placed after c:scaling.
        n = prev ? ax.insert_child_after(name, prev) : ax.prepend_child(name);
    }
    if (n.attribute("val"))
        n.attribute("val").set_value(value);
    else
        n.append_attribute("val") = value;
}

// Edits one chart document; true when it held the series.
bool editChart(pugi::xml_document &doc, const std::string &sheet, std::string range, const std::string &title)
{
    // The caller's range is normalised as splitRef does, so "$Z$2" matches "$Z$2:$Z$2" in the
    // chart; the text must otherwise agree exactly, including the $ signs.
    if (range.find(':') == std::string::npos)
        range += ':' + range;
    pugi::xml_node plotArea = doc.child("c:chartSpace").child("c:chart").child("c:plotArea");
    pugi::xml_node scatter = plotArea.child("c:scatterChart");
    if (!scatter)
        return false;
    pugi::xml_node target;
    for (pugi::xml_node ser = scatter.child("c:ser"); ser; ser = ser.next_sibling("c:ser")) {
        std::string s, r;
        // When several series match, the last one wins.
        if (splitRef(ser.child("c:yVal").child("c:numRef").child("c:f").text().get(), s, r) && s == sheet && r == range)
            target = ser;
    }
    if (!target)
        return false;

    // The first two axis ids of the scatter plot are taken as its X and then its Y axis.
    pugi::xml_node xId = scatter.child("c:axId");
    pugi::xml_node yId = xId.next_sibling("c:axId");
    pugi::xml_node xAx = axisById(plotArea, xId.attribute("val").value());
    pugi::xml_node yAx = axisById(plotArea, yId.attribute("val").value());
    if (!xAx || !yAx)
        return false;

    // New ids lie just above the largest existing one: ids 500 and 501 give 502 and 503. An id
    // that is not a number counts as 0.
    unsigned long maxId = 0;
    for (pugi::xml_node ax = plotArea.child("c:valAx"); ax; ax = ax.next_sibling("c:valAx"))
        maxId = std::max(maxId, std::strtoul(ax.child("c:axId").attribute("val").value(), nullptr, 10));
    const std::string x2 = std::to_string(maxId + 1);
    const std::string y2 = std::to_string(maxId + 2);

    // A second scatter plot right after the first, holding the moved series and the new axis ids.
    pugi::xml_node second = plotArea.insert_child_after("c:scatterChart", scatter);
    // The style is copied so the new plot draws like the first one.
    second.append_copy(scatter.child("c:scatterStyle"));
    if (scatter.child("c:varyColors"))
        second.append_copy(scatter.child("c:varyColors"));
    // Moving, not copying, removes the series from the first plot.
    second.append_move(target);
    second.append_child("c:axId").append_attribute("val") = x2.c_str();
    second.append_child("c:axId").append_attribute("val") = y2.c_str();

    // The copies go after the last value axis, which keeps all axes after the plots.
    pugi::xml_node lastAx = plotArea.last_child();
    while (lastAx && std::strcmp(lastAx.name(), "c:valAx") != 0)
        lastAx = lastAx.previous_sibling();

    // The secondary X axis exists only to carry the plot; it is not drawn.
    pugi::xml_node newX = plotArea.insert_copy_after(xAx, lastAx);
    newX.child("c:axId").attribute("val").set_value(x2.c_str());
    newX.child("c:crossAx").attribute("val").set_value(y2.c_str());
    // A c:delete of 1 keeps the secondary X axis from being drawn.
    setChildVal(newX, "c:delete", "1", "c:scaling");
    newX.remove_child("c:majorGridlines");
    newX.remove_child("c:title");

    pugi::xml_node newY = plotArea.insert_copy_after(yAx, newX);
    newY.child("c:axId").attribute("val").set_value(y2.c_str());
    newY.child("c:crossAx").attribute("val").set_value(x2.c_str());
    setChildVal(newY, "c:axPos", "r", "c:delete");
    newY.remove_child("c:majorGridlines");
    // The new Y axis crosses at the maximum, so the c:crossesAt copied from the original is
    // dropped in favour of c:crosses.
    newY.remove_child("c:crossesAt");
    setChildVal(newY, "c:crosses", "max", "c:crossAx");
    if (pugi::xml_node t = newY.child("c:title")) {
        // An empty title removes the copied title. Otherwise the first text run gets the title and
        // any later runs are emptied, so no part of the old title remains.
        if (title.empty()) {
            newY.remove_child(t);
        } else {
            pugi::xpath_node_set texts = t.select_nodes(".//a:t");
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i == 0)
                    texts[i].node().text().set(title.c_str());
                else
                    texts[i].node().text().set("");
            }
        }
    }
    return true;
}

struct StringWriter : pugi::xml_writer {
    // Collects pugixml's output so it can be copied into a buffer that libzip can own.
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

} // namespace

bool moveSeriesToSecondaryAxis(const QString &xlsxPath, const QList<SecondaryAxisSeries> &series, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // An empty list succeeds without opening the file.
    if (series.isEmpty())
        return true;
    int zerr = 0;
    const QByteArray path = QFile::encodeName(xlsxPath);
    // Flags of 0 open an existing archive only; a missing file fails here.
    ZipPtr za(zip_open(path.constData(), 0, &zerr));
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(QStringLiteral("The workbook \"%1\" could not be opened: %2").arg(xlsxPath, why));
    }
    QList<bool> moved(series.size(), false);
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *name = zip_get_name(za.get(), zip_uint64_t(i), 0);
        // Only entries whose names begin with the 15 characters "xl/charts/chart" are read.
        if (!name || std::strncmp(name, "xl/charts/chart", 15) != 0)
            continue;
        zip_stat_t st;
        if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0)
            return fail(zipError(za.get()));
        std::string xml(st.size, '\0');
        zip_file_t *f = zip_fopen_index(za.get(), zip_uint64_t(i), 0);
        if (!f)
            return fail(zipError(za.get()));
        const zip_int64_t got = zip_fread(f, xml.data(), st.size);
        zip_fclose(f);
        if (got < 0 || zip_uint64_t(got) != st.size)
            return fail(QStringLiteral("The chart part %1 could not be read.").arg(QString::fromUtf8(name)));

        pugi::xml_document doc;
        // parse_declaration keeps the XML declaration, so it is written back with the part.
        if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration))
            return fail(QStringLiteral("The chart part %1 is not valid XML.").arg(QString::fromUtf8(name)));
        bool edited = false;
        // One chart part may take several series; a series moved in an earlier part is not looked
        // for again.
        for (int s = 0; s < series.size(); ++s) {
            if (moved[s])
                continue;
            const SecondaryAxisSeries &ser = series[s];
            if (editChart(doc, ser.sheet.toStdString(), ser.range.toStdString(), ser.axisTitle.toStdString()))
                moved[s] = edited = true;
        }
        if (!edited)
            continue;

        StringWriter w;
        // format_raw writes the document without adding indentation.
        doc.save(w, "", pugi::format_raw);
        // The buffer comes from malloc because zip_source_buffer with freep 1 takes it and later
        // frees it; it is freed here only when the source could not be made.
        void *buf = std::malloc(w.out.size());
        if (!buf)
            return fail(QStringLiteral("Out of memory while editing the chart."));
        std::memcpy(buf, w.out.data(), w.out.size());
        zip_source_t *src = zip_source_buffer(za.get(), buf, w.out.size(), 1);
        if (!src) {
            std::free(buf);
            return fail(zipError(za.get()));
        }
        // libzip takes the source only when the replace succeeds, so a failed replace frees it
        // here.
        if (zip_file_replace(za.get(), zip_uint64_t(i), src, ZIP_FL_ENC_UTF_8) != 0) {
            zip_source_free(src);
            return fail(zipError(za.get()));
        }
    }
    // A series found in no chart fails before writing, so parts that were already edited are
    // discarded too.
    for (int s = 0; s < series.size(); ++s)
        if (!moved[s])
            return fail(QStringLiteral("No chart of the workbook shows the series %1!%2.")
                            .arg(series[s].sheet, series[s].range));
    // zip_close frees the archive only on success; on failure it stays open, so its error is read
    // first and it is discarded by hand.
    zip_t *raw = za.release();
    if (zip_close(raw) != 0) {
        const QString why = zipError(raw);
        zip_discard(raw);
        return fail(QStringLiteral("The workbook \"%1\" could not be written: %2").arg(xlsxPath, why));
    }
    return true;
}

} // namespace kv
