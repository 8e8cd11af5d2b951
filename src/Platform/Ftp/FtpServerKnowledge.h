#pragma once

#include "Listing/ListingFormat.h"

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>

// What the connections of one run have learned about how a server answers,
// shared between them: a connection that logs in later with the same server,
// log-in and TLS settings starts from it instead of finding it out again,
// each finding having cost round trips (a listing of a path that names
// nothing, a CWD before it, refused commands). Only what a connection has
// seen the server do is recorded, so a connection that inherits it is as
// safe as the one that learned it. Used by several threads at once.
class FtpServerKnowledge
{
public:
    // Whom the facts are about: facts learned under other settings are never taken.
    struct Key
    {
        QString host;
        int port = 0;
        QString user;
        bool ssl = false;
        bool authTls = false;
        bool passive = true;
        QString charset;
        bool operator==(const Key &) const = default;
    };

    enum class PathListing
    {
        Unknown,
        Taken,   // the server lists the folder a listing names
        Refused, // the server refuses or ignores the argument: CWD and list
    };

    struct Facts
    {
        PathListing pathListing = PathListing::Unknown;
        bool mlsdRefused = false;
        // SYST asked, and what it told of LIST patterns.
        bool systAsked = false;
        bool filterByPattern = false;
        // The format of the server's LIST listings, once one held entries.
        std::optional<ListingFormat> listFormat;
        // The command that set a modification time ("MFMT", "MDTM").
        QByteArray dateVerb;
        bool epsvWorks = false;
        bool epsvRefused = false;
        // FEAT offered UTF8: OPTS UTF8 ON can go out with FEAT.
        bool utf8 = false;
        bool operator==(const Facts &) const = default;
    };

    // Adds what a connection knows. A refusal outweighs an acceptance seen
    // elsewhere: a server that refused once may refuse again.
    void publish(const Key &key, const Facts &facts);
    // What is known about the server `key` names; none when nothing is.
    [[nodiscard]] std::optional<Facts> factsFor(const Key &key) const;

private:
    mutable std::mutex m_lock;
    std::optional<Key> m_key;
    Facts m_facts;
};
