/*
 * Gives system (errno) and libzip error codes German texts by looking them up in two fixed tables,
 * with a numbered fallback for codes not listed. zipErrorText appends a system reason only when
 * libzip says the code carries one.
 */
#include "installer/system_texts.h"

#include <zip.h>

#include <cerrno>

namespace installer {

namespace {

// A table row pairs an error code with its German text, stored as UTF-8.
struct Reason {
    int code;
    const char* text;
};

// errno codes with German texts; any code not listed falls back to the numbered text in
// systemErrorText.
constexpr Reason kSystem[] = {
    {EPERM, "Vorgang nicht erlaubt"},
    {ENOENT, "Datei oder Ordner nicht vorhanden"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENOMEM, "Nicht genügend Arbeitsspeicher"},
    {EACCES, "Keine Berechtigung"},
    {EBUSY, "Gerät oder Ressource belegt"},
    {EEXIST, "Die Datei ist schon vorhanden"},
    {EXDEV, "Verschieben zwischen verschiedenen Dateisystemen nicht möglich"},
    {ENOTDIR, "Kein Ordner"},
    {EISDIR, "Ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Die Programmdatei wird gerade benutzt"},
    {EFBIG, "Die Datei ist zu groß"},
    {ENOSPC, "Kein Platz mehr auf dem Datenträger"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ENOTEMPTY, "Der Ordner ist nicht leer"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {ENOEXEC, "Die Datei ist kein ausführbares Programm"},
    {EDQUOT, "Das Speicherkontingent ist überschritten"},
    {ENOTCONN, "Die Verbindung zum Dateisystem ist getrennt"},
};

// libzip's ZIP_ER_ codes with German texts; unlisted codes get a numbered fallback in
// zipErrorText.
constexpr Reason kZip[] = {
    {ZIP_ER_MULTIDISK, "Mehrteilige ZIP-Archive werden nicht unterstützt"},
    {ZIP_ER_RENAME, "Die temporäre Datei kann nicht umbenannt werden"},
    {ZIP_ER_CLOSE, "Die Datei kann nicht geschlossen werden"},
    {ZIP_ER_SEEK, "Fehler beim Positionieren in der Datei"},
    {ZIP_ER_READ, "Lesefehler"},
    {ZIP_ER_WRITE, "Schreibfehler"},
    {ZIP_ER_CRC, "Die Prüfsumme (CRC) stimmt nicht"},
    {ZIP_ER_ZIPCLOSED, "Das Archiv ist schon geschlossen"},
    {ZIP_ER_NOENT, "Die Datei ist nicht vorhanden"},
    {ZIP_ER_EXISTS, "Die Datei ist schon vorhanden"},
    {ZIP_ER_OPEN, "Die Datei kann nicht geöffnet werden"},
    {ZIP_ER_TMPOPEN, "Die temporäre Datei kann nicht angelegt werden"},
    {ZIP_ER_ZLIB, "Fehler beim Entpacken"},
    {ZIP_ER_MEMORY, "Nicht genügend Arbeitsspeicher"},
    {ZIP_ER_CHANGED, "Der Eintrag wurde geändert"},
    {ZIP_ER_COMPNOTSUPP, "Das Kompressionsverfahren wird nicht unterstützt"},
    {ZIP_ER_EOF, "Das Archiv endet zu früh"},
    {ZIP_ER_INVAL, "Ungültiges Argument"},
    {ZIP_ER_NOZIP, "Kein ZIP-Archiv"},
    {ZIP_ER_INTERNAL, "Interner Fehler der ZIP-Bibliothek"},
    {ZIP_ER_INCONS, "Das ZIP-Archiv ist beschädigt"},
    {ZIP_ER_REMOVE, "Die Datei kann nicht gelöscht werden"},
    {ZIP_ER_DELETED, "Der Eintrag wurde gelöscht"},
    {ZIP_ER_ENCRNOTSUPP, "Das Verschlüsselungsverfahren wird nicht unterstützt"},
    {ZIP_ER_RDONLY, "Das Archiv ist nur lesbar"},
    {ZIP_ER_NOPASSWD, "Kein Kennwort angegeben"},
    {ZIP_ER_WRONGPASSWD, "Falsches Kennwort"},
    {ZIP_ER_OPNOTSUPP, "Vorgang nicht unterstützt"},
    {ZIP_ER_INUSE, "Noch in Benutzung"},
    {ZIP_ER_TELL, "Die Position in der Datei kann nicht ermittelt werden"},
    {ZIP_ER_COMPRESSED_DATA, "Die komprimierten Daten sind ungültig"},
    {ZIP_ER_CANCELLED, "Vorgang abgebrochen"},
};

// A linear search that returns the first row with the code, or nullptr; N is deduced from the
// array, so both tables use the same function.
template <size_t N>
const char* find(const Reason (&table)[N], int code) {
    for (const Reason& r : table)
        if (r.code == code) return r.text;
    return nullptr;
}

}  // namespace

QString systemErrorText(int error) {
    if (const char* t = find(kSystem, error)) return QString::fromUtf8(t);
    // An errno of 1234, which is not in the table, gives Systemfehler 1234.
    return QStringLiteral("Systemfehler %1").arg(error);
}

QString zipErrorText(int zipError, int systemError) {
    const char* t = find(kZip, zipError);
    // A code of 99, which is not in the table, gives Fehler 99 der ZIP-Bibliothek.
    QString text = t ? QString::fromUtf8(t) : QStringLiteral("Fehler %1 der ZIP-Bibliothek").arg(zipError);
    zip_error_t ze;
    // A zip_error_t is built only to ask libzip whether this code is system-type, and it is
    // finalised straight away.
    zip_error_init_with_code(&ze, zipError);
    const bool fromSystem = zip_error_system_type(&ze) == ZIP_ET_SYS;
    zip_error_fini(&ze);
    // The errno text is appended only when it is nonzero and libzip classes the code as coming
    // from the system, giving text: reason.
    if (systemError != 0 && fromSystem) text += QStringLiteral(": ") + systemErrorText(systemError);
    return text;
}

}  // namespace installer
