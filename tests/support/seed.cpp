/*
 * Builds the state a test needs before the program looks: native paths below a root, a project
 * database with inputs and settings, history payloads, and paths the system refuses to examine.
 * The variants for a test home reduce to those for a plain root.
 */
#include "support/seed.h"

#include "storage/fs_util.h"
#include "storage/store.h"
#include "support/fs_conditions.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

QString at(const QString& root, const QString& relative) {
    return relative.isEmpty() ? native_path(root) : native_path(root + u'/' + relative);
}

QStringList at_all(const QString& root, const QStringList& relatives) {
    QStringList out;
    for (const QString& r : relatives)
        out.append(at(root, r));
    return out;
}

QString at(const TestHome& home, const QString& relative) {
    return at(home.path(), relative);
}

QStringList at_all(const TestHome& home, const QStringList& relatives) {
    return at_all(home.path(), relatives);
}

void seed_project(const TestHome& home, const QStringList& inputs, std::optional<bool> recursive,
                  bool with_output) {
    Store store(home.db_path(QStringLiteral("p")));
    for (const QString& entry : inputs) {
        const QStringList parts = entry.split(u'|');
        // Missing fields mean enabled and not done: "a" gives enabled, "a|0" disabled, and "a|0|1"
        // disabled and done.
        const bool enabled = parts.size() < 2 || parts.at(1) == u"1";
        const bool done = parts.size() >= 3 && parts.at(2) == u"1";
        store.upsert_input(at(home, parts.at(0)), enabled, done);
    }
    // Tests whether a value was given, so false is stored as "false" and only an absent one leaves
    // the setting unwritten.
    if (recursive)
        store.set_setting(QStringLiteral("recursive"),
                          *recursive ? QStringLiteral("true") : QStringLiteral("false"));
    if (with_output)
        store.set_setting(QStringLiteral("last_output"), native_path(home.mkdir(QStringLiteral("out"))));
}

QString foreign_payload(const QString& root, QString json_template) {
    // Doubles backslashes for JSON: each '/' of the template becomes two backslashes on Windows
    // and stays '/' elsewhere.
    const auto json = [](QString text) { return text.replace(u'\\', QStringLiteral("\\\\")); };
    return json_template.replace(u'/', json(QString(QDir::separator())))
        .replace(QStringLiteral("{home}"), json(native_path(root)));
}

QString unexaminable_path(const TestHome& home, const QString& kind) {
    if ((kind == u"loop" || kind == u"too long") && !loops_and_long_names_refused())
        return QString();
    if (kind == u"loop") {
        const QString link = at(home, QStringLiteral("loop"));
        make_link(link, link);
        return join_path(link, QStringLiteral("out"));
    }
    if (kind == u"no search") {
        if (!permission_bits_bind())
            return QString();
        const QString locked = home.mkdir(QStringLiteral("locked"));
        // Made before the permissions drop, since nothing can be created below the folder
        // afterwards. Read and write without execute is what denies the lookup.
        home.mkdir(QStringLiteral("locked/out"));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return join_path(native_path(locked), QStringLiteral("out"));
    }
    if (kind == u"too long")
        return join_path(at(home, QString()), QString(5000, u'x'));
    // Reached by every other kind, not only "nul"; nothing is created on disk.
    return join_path(at(home, QString()), QStringLiteral("out") + QChar(0) + QStringLiteral("x"));
}
