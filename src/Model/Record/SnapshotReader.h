#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <string_view>

class Snapshot;

// Reads a snapshot file into the record's table.
//
// The XML form is read straight from the file's bytes: the property-list
// subset of XML (declaration, document type, comments, elements without
// meaningful attributes, text with entity and character references and CDATA
// sections). Anything else is a malformed file, which counts as an empty
// record. A friend of Snapshot, so that it fills the table without an
// intermediate copy of the file.
class SnapshotReader
{
public:
    explicit SnapshotReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // False for a malformed file.
    bool read(Snapshot &snapshot);

    // Any other property-list form, through PropertyList: a binary one, which
    // only a hand edit produces. False when the file is not a property list
    // with a dictionary at the top.
    static bool readOtherForm(const QString &file, Snapshot &snapshot);

private:
    struct Tag;

    void reserveFor(Snapshot &snapshot) const;
    bool startsWith(std::string_view prefix) const;
    bool skipPast(std::string_view terminator);
    bool nextTag(Tag &tag);
    bool readTag(Tag &tag);
    bool appendReference(QByteArray &out);
    bool readText(std::string_view name, QByteArray &out);
    bool skipElement(std::string_view name);
    bool readArray(qint64 (&values)[4], bool &valid, QByteArray &text);

    const char *m_p;
    const char *m_end;
};
