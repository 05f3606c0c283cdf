/*
 * vadevudez.h - flat interface of the VadeVudez object database engine.
 *
 * Every function here is exported under its plain C name. Functions that
 * return a 16-bit code give 0 (ZN_OK) for success, a negative ZN_E_* code
 * for failure and, where noted, a small positive outcome (1 for "not found"
 * or "true"). Functions that return a pointer give NULL when nothing matched
 * or on failure.
 *
 * Every block the engine hands out (records, attribute copies, wide texts,
 * attachments, stream blocks) belongs to the caller, who gives it back with
 * the matching release function or zn_free_mem.
 *
 * Handles are signed 16-bit indexes: a file handle names an open data file,
 * a dictionary handle a data dictionary.
 */
#ifndef VADEVUDEZ_H
#define VADEVUDEZ_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

/* ------------------------------------------------------------------------
 * Export macro
 * --------------------------------------------------------------------- */

#ifndef VV_API
#  if defined(_WIN32)
#    if defined(VADEVUDEZ_BUILD)
#      define VV_API __declspec(dllexport)
#    else
#      define VV_API __declspec(dllimport)
#    endif
#  else
#    define VV_API __attribute__((visibility("default")))
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * 32-bit integer types
 *
 * The engine's 32-bit values are `long` on Windows (where long is 32 bits)
 * and exact 32-bit integers elsewhere, so the interface keeps one width on
 * every platform.
 * --------------------------------------------------------------------- */

#if defined(_WIN32)
typedef long zn_long;
typedef unsigned long zn_ulong;
#else
typedef int32_t zn_long;
typedef uint32_t zn_ulong;
#endif

/* ------------------------------------------------------------------------
 * Result and error codes
 * --------------------------------------------------------------------- */

#define ZN_OK                       0

#define ZN_E_IO                   (-1)  /* "I/O error" */
#define ZN_E_NO_MEMORY            (-2)  /* "Out of memory" */
#define ZN_E_NOT_COMPATIBLE       (-3)  /* "File is not Vedaz compatible" */
#define ZN_E_RECSIZE              (-4)  /* "Erroneous recsize" */
#define ZN_E_FILENAME_TOO_LONG    (-5)  /* "Too long filename" */
#define ZN_E_ID_TOO_LONG          (-6)  /* "Too long record-ID" */
#define ZN_E_FILE_NOT_FOUND       (-7)  /* "File not found" */
#define ZN_E_TOO_MANY_FILES       (-8)  /* "Too many files" */
#define ZN_E_FILE_FULL            (-9)  /* "File is logically full" */
#define ZN_E_NOT_OPEN             (-10) /* "File is not open" */
#define ZN_E_NO_DICTIONARY        (-11) /* "Data dictionary not initialized" */
#define ZN_E_USER_VERSION         (-12) /* "User version number conflict" */
#define ZN_E_LOCKED               (-13) /* "Another process has locked file" */
#define ZN_E_RECORD_STRUCTURE     (-14) /* "Erroneous record structure" */
#define ZN_E_FILE_NOT_INIT        (-15) /* "File not initialized" */
#define ZN_E_BUSY                 (-16) /* "Another process has locked file?"
                                           (the file stayed locked through
                                           every retry) */
#define ZN_E_READ_ONLY            (-17) /* "File is opened for read only" */
#define ZN_E_TYPE_CONFLICT        (-18) /* "Datatype conflict in ID or Att" */
#define ZN_E_NULL_ATTRIBUTE       (-19) /* "NULL-attribute" */
#define ZN_E_BAD_DATAFILE         (-20) /* "Erroneous datafile" */
#define ZN_E_BAD_FILE_HANDLE      (-21) /* "Erroneous filehandle" */
#define ZN_E_UNUSED_22            (-22) /* no message; never returned */
#define ZN_E_UNUSED_23            (-23) /* no message; never returned */
#define ZN_E_RECORD_NOT_INIT      (-24) /* "Record not initialized" */
#define ZN_E_FILTER_SYNTAX        (-25) /* "Filter syntax - error" */
#define ZN_E_TOO_MANY_FILTERS     (-26) /* "Too many filter items" */
#define ZN_E_BAD_DICT_HANDLE      (-27) /* "Erroneous databasehandle" */
#define ZN_E_USER_SIZES           (-28) /* "Different user-record sizes" */
#define ZN_E_FILE_FORMAT          (-29) /* "Incompatible file format" */
#define ZN_E_DIFFERENT_STRUCTURE  (-30) /* "Different file structures" */
#define ZN_E_NEEDS_DICTIONARY     (-31) /* "Fileversion requires dictionary" */
#define ZN_E_STREAM_OVERFLOW      (-32) /* "Streambuffer overflow" */
#define ZN_E_BAD_HEADER           (-33) /* "Erroneous fileheader" */
#define ZN_E_NOT_STRINGV          (-34) /* "Operation allowed only for stringV" */

/* Number of error codes: every code from -1 to -ZN_ERROR_COUNT has a slot
   in the message table. */
#define ZN_ERROR_COUNT            34

/* ------------------------------------------------------------------------
 * Data types
 *
 * An attribute identifier below 1000 is itself a data type. From 1000 on,
 * its last three digits select the type (see ddz_getdatatype); 600 to 899
 * name binary user types whose item sizes are registered in the dictionary.
 * --------------------------------------------------------------------- */

#define ZN_DT_STRING    200  /* narrow text, 1 byte per character; wide
                                text is stored under this type too */
#define ZN_DT_BINFIELD  201  /* fixed-length binary field */
#define ZN_DT_BYTE      210  /* unsigned 8-bit */
#define ZN_DT_SHORT     211  /* signed 16-bit */
#define ZN_DT_LONG      212  /* signed 32-bit */
#define ZN_DT_DATE      214  /* 4 bytes: day, month (8-bit each), year (16-bit) */
#define ZN_DT_FLOAT     215  /* 32-bit float */
#define ZN_DT_DOUBLE    216  /* 64-bit double */
#define ZN_DT_POINT     217  /* three 32-bit floats */
#define ZN_DT_STRUCT    220  /* structured binary attribute (ddz_getattinfo) */

/* Range of the last three digits of a binary user type's identifier. */
#define ZN_USERTYPE_FIRST   600
#define ZN_USERTYPE_LAST    899

/* ------------------------------------------------------------------------
 * Keys and identifiers
 * --------------------------------------------------------------------- */

/* Key type of a dictionary or file whose object identifiers are 32-bit
   numbers; zngetIDtype returns it for such files. */
#define ZN_KEYTYPE_NUMERIC  (-4)
/* zngetIDtype result for files with text object identifiers. */
#define ZN_IDTYPE_TEXT      0

/* Key orders. */
#define ZN_KEYORDER_CLASS_OBJ   1  /* class identifier, then object identifier */
#define ZN_KEYORDER_OBJ         2  /* object identifier alone */

/* Limits and buffer sizes. */
#define ZN_MAX_RECORD_LEN       32000 /* bytes of a record, identifiers included */
#define ZN_MAX_CLASSID_LEN      4     /* bytes of a class identifier */
#define ZN_MAX_ID_LEN           50    /* class + object identifier bytes */
#define ZN_MAX_PATH             300   /* characters of a path */
#define ZN_MAX_HANDLES          32000 /* file or dictionary handles */
#define ZN_FILENAME_SIZE        300   /* bytes for zngetfilename */
#define ZN_FILENAMEW_SIZE       301   /* wide characters for zngetfilenamew */
#define ZN_NUMERIC_ID_TEXT_SIZE 12    /* bytes for znobjIDtosz on numeric files */
#define ZN_SYMBOL_SIZE          22    /* bytes of an attribute or class symbol */
#define ZN_DDZ_NAME_MAX         13    /* characters of a dictionary name */
#define ZN_PASSWORD_MAX         10    /* characters of a dictionary password */

/* ------------------------------------------------------------------------
 * Modes and switches
 * --------------------------------------------------------------------- */

/* Engine version answered by doderavad_a64_direrer_oda, and the oldest
   caller version it accepts. */
#define ZN_ENGINE_VERSION       2008110L
#define ZN_ENGINE_VERSION_MIN   2003040L

/* znsetwarningmode. */
#define ZN_WARNINGS_OFF         0
#define ZN_WARNINGS_ON          1

/* ddz_opendatabase / ddz_opendatabasew modes. Any nonzero mode other than
   ZN_DDZ_MODE_PASSWORD loads the whole dictionary without a password check. */
#define ZN_DDZ_MODE_BINARY      0  /* data types and character sets only */
#define ZN_DDZ_MODE_PASSWORD    1  /* whole dictionary, password checked */
#define ZN_DDZ_MODE_FULL        2  /* whole dictionary, no password check */

/* znopendatabase / znopendatabasew create flag. */
#define ZN_OPEN_EXISTING        0
#define ZN_OPEN_CREATE          1

/* znopenfile modes. */
#define ZN_OPEN_READ            0  /* shared with other readers */
#define ZN_OPEN_UPDATE          1  /* exclusive */

/* Name of an in-memory data file (zngetfilename). */
#define ZN_VIRTUAL_FILE_NAME    "VIRTUAL"

/* znfindrec modes. */
#define ZN_FIND_EXACT           0  /* exactly this key; filters not applied */
#define ZN_FIND_EQUAL_OR_NEXT   1  /* first key equal or greater that passes
                                      the filters */
#define ZN_FIND_AT_OR_AFTER     2  /* the entry at or after the key (any other
                                      unlisted value acts the same) */
#define ZN_FIND_NEXT            3  /* first key strictly greater */
#define ZN_FIND_PREVIOUS        4  /* last key strictly less */

/* ------------------------------------------------------------------------
 * Character sets (zncopywsz, zninsertwsz, ddz_getcharset)
 * --------------------------------------------------------------------- */

#define ZN_CHARSET_OWN          (-1) /* any negative id: the attribute's own */
#define ZN_CHARSET_WESTERN      0    /* code page 1252 */
#define ZN_CHARSET_UTF8         1    /* code page 65001 */
#define ZN_CHARSET_GREEK        2    /* code page 1253 */
#define ZN_CHARSET_TURKISH      3    /* code page 1254 */
#define ZN_CHARSET_HEBREW       4    /* code page 1255 */
#define ZN_CHARSET_ARABIC       5    /* code page 1256 */
#define ZN_CHARSET_BALTIC       6    /* code page 1257 */
#define ZN_CHARSET_CENTRAL_EU   7    /* code page 1250 */
#define ZN_CHARSET_CYRILLIC     8    /* code page 1251 */
#define ZN_CHARSET_SYSTEM       9    /* any id from 9 on: the system's
                                        default code page */

/* ------------------------------------------------------------------------
 * Filters (znsetfilter)
 *
 * The operator text is upper-cased and stripped of blanks, then searched for
 * these texts in this order; the first one that occurs gives the operator.
 * A leading X, Y or Z on a point attribute picks the coordinate compared.
 * An empty or NULL operator with a text value means "contains, ignoring
 * case"; with no value the condition always holds.
 * --------------------------------------------------------------------- */

#define ZN_FILTER_GE            ">="
#define ZN_FILTER_LE            "<="
#define ZN_FILTER_NE            "<>"
#define ZN_FILTER_GT            ">"
#define ZN_FILTER_LT            "<"
#define ZN_FILTER_EQ            "="
#define ZN_FILTER_ABSENT        "!"  /* the record has no such attribute */
#define ZN_FILTER_CONTAINS      ""   /* with a text value */

#define ZN_FILTER_OBJID         0    /* attribute id naming the object identifier */
#define ZN_FILTER_MAX_ITEMS     100  /* conditions per file */
#define ZN_FILTER_MAX_VALUE     15   /* value bytes kept per condition */

/* ------------------------------------------------------------------------
 * File kinds (zngetfiletype) and the stream format
 * --------------------------------------------------------------------- */

#define ZN_FILETYPE_OTHER       0
#define ZN_FILETYPE_DATA        101
#define ZN_FILETYPE_STREAM      201
#define ZN_FILETYPE_DICTIONARY  302

#define ZN_STREAM_SIGNATURE     "ZADOVAVIVERI" /* first 12 bytes, no terminator */
#define ZN_STREAM_SIGNATURE_LEN 12
#define ZN_STREAM_VERSION       300
#define ZN_STREAM_HEADER_SIZE   32

/* Block tags of a stream; each block is a 16-bit tag and a 32-bit payload
   length followed by the payload. */
#define ZN_STREAM_TAG_USERTYPES  11   /* (type id, item size) pairs */
#define ZN_STREAM_TAG_RECORD     12   /* one record, as its buffer */
#define ZN_STREAM_TAG_ATTACHMENT 13   /* attachment of the record before it */
#define ZN_STREAM_TAG_END        9999 /* end of stream, no payload */

/* ========================================================================
 * Engine
 * ===================================================================== */

/* Create the engine-wide lock and switch thread checking on. Call once,
   before data files are used from several threads. */
VV_API void znenablethreadcheck(void);

/* Release the data files opened by threads that have ended since. Does
   nothing unless thread checking is on. */
VV_API void zncheckthreads(void);

/* Number of open data files. */
VV_API zn_long zngetnzn(void);

/* Version check: pass the engine version the application was built against.
   Returns ZN_ENGINE_VERSION when that version is from ZN_ENGINE_VERSION_MIN
   to ZN_ENGINE_VERSION, else -ZN_ENGINE_VERSION. */
VV_API zn_long doderavad_a64_direrer_oda(zn_long callerVersion);

/* Reserved entry points; they do nothing. */
VV_API void zn_reserved_67(void);
VV_API void zn_reserved_68(void);

/* Last error of a data file (0 when the last operation succeeded);
   ZN_E_BAD_FILE_HANDLE for an invalid handle. */
VV_API int16_t zngetlasterror(int16_t fileHandle);

/* ZN_WARNINGS_OFF (0) suppresses every error and warning box; any other
   value shows them again. */
VV_API void znsetwarningmode(int16_t mode);

/* ========================================================================
 * Memory
 * ===================================================================== */

/* Allocate a block of size bytes; NULL on failure. The tag names the
   calling site and is otherwise ignored. */
VV_API void* zn_alloc_mem(zn_ulong size, zn_long tag);

/* Resize a block (a NULL block allocates a new one); NULL on failure, the
   old block then stays valid. */
VV_API void* zn_realloc_mem(void* block, zn_ulong size, zn_long tag);

/* Free a block from zn_alloc_mem or zn_realloc_mem; NULL is ignored. */
VV_API void zn_free_mem(void* block);

/* ========================================================================
 * Dictionaries: creation and data types
 * ===================================================================== */

/* Create an empty dictionary in memory (binary mode). The name keeps at most
   13 characters. Returns the dictionary handle, or -1 when no entry can be
   allocated. */
VV_API int16_t ddz_createdatabase(const char* name, int16_t pageSize,
                                  int16_t keyType, int16_t keyOrder,
                                  int16_t classIdLength, int16_t objIdLength,
                                  zn_long userVersionId);

/* Release a dictionary. Always 0. */
VV_API int16_t ddz_releasedatabase(int16_t dictHandle);

/* Register the item size of a binary user type. 0 added; 1 already known
   with this size; ZN_E_USER_SIZES known with another size; ZN_E_NO_MEMORY;
   ZN_E_BAD_FILE_HANDLE for a bad dictionary handle. */
VV_API int16_t ddz_registerdatatype(int16_t dictHandle, int16_t typeId,
                                    int16_t size);

/* Data type of an attribute identifier (its sign is ignored). */
VV_API int16_t ddz_getdatatype(int16_t attId);

/* Item size in bytes of a data type; 0 when unknown. */
VV_API int16_t ddz_datatypesize(int16_t dictHandle, int16_t dataType);

/* Item size in bytes of an attribute's data type; 0 when unknown. */
VV_API int16_t ddz_attitemsize(int16_t dictHandle, int16_t attId);

/* Character set of an attribute; 0 when none is listed or the handle is
   bad. */
VV_API int16_t ddz_getcharset(int16_t dictHandle, int16_t attId);

/* ========================================================================
 * Dictionaries: files and password
 * ===================================================================== */

/* Load a dictionary file. mode is one of ZN_DDZ_MODE_*; the password is
   checked only in ZN_DDZ_MODE_PASSWORD (may be empty). Returns the
   dictionary handle or an error: ZN_E_FILE_NOT_FOUND, -1 (cannot open, bad
   version, conflicting type sizes), ZN_E_BAD_DICT_HANDLE (no free entry),
   ZN_E_NO_MEMORY (also for a wrong password). */
VV_API int16_t ddz_opendatabase(const char* path, int16_t mode,
                                const char* password);
VV_API int16_t ddz_opendatabasew(const wchar_t* path, int16_t mode,
                                 const char* password);

/* Save a dictionary loaded in full mode as a dictionary file. 0 saved, -1
   not saved (bad handle, binary mode, file cannot be created). */
VV_API int16_t ddz_savedatabase(int16_t dictHandle, const char* path);
VV_API int16_t ddz_savedatabasew(int16_t dictHandle, const wchar_t* path);

/* Set the password (at most 10 characters, trailing blanks dropped; empty
   removes it). It reaches the file at the next save. 0, or -1 for a bad
   handle. */
VV_API int16_t ddz_setpassword(int16_t dictHandle, const char* password);

/* Update version number of a dictionary; -1 for a bad handle. */
VV_API zn_long ddz_getupdatevernmb(int16_t dictHandle);

/* ========================================================================
 * Dictionaries: queries
 *
 * Symbol outputs need ZN_SYMBOL_SIZE bytes, class identifier outputs
 * classIdLength (at most 4) bytes. Symbols compare ignoring case.
 * ===================================================================== */

/* Identifier (1000 or above) of the attribute with this symbol; 0 when none
   or the handle is bad. */
VV_API int16_t ddz_attsymboltoID(int16_t dictHandle, const char* symbol);

/* Write the symbol of an attribute into symbol ("?" when unknown or the
   handle is bad) and return symbol. */
VV_API char* ddz_attIDtosymbol(int16_t dictHandle, int16_t attId,
                               char* symbol);

/* Write the symbol of a class (its classIdLength identifier bytes) into
   symbol ("?" when unknown) and return symbol. */
VV_API char* ddz_classIDtosymbol(int16_t dictHandle, const char* classId,
                                 char* symbol);

/* Write the classIdLength identifier bytes of the class with this symbol
   into classId (no terminator) and return classId; NULL when none matches
   or the handle is bad. */
VV_API char* ddz_classsymboltoID(int16_t dictHandle, const char* symbol,
                                 char* classId);

/* Symbol, data type, item size, display length and decimals of an
   attribute. A fixed-size binary reports ZN_DT_BINFIELD, a structured one
   ZN_DT_STRUCT. 0 found, -1 not found or bad handle. */
VV_API int16_t ddz_getattinfo(int16_t dictHandle, int16_t attId,
                              char* symbol, int16_t* dataType, int16_t* size,
                              int16_t* length, int16_t* decimals);

/* The same for member n (from 0) of a structured binary attribute. 0 found,
   1 no such member, -1 not a structured attribute or bad handle. */
VV_API int16_t ddz_getrecmemberinfo(int16_t dictHandle, int16_t attId,
                                    int16_t member, char* symbol,
                                    int16_t* dataType, int16_t* size,
                                    int16_t* length, int16_t* decimals);

/* Key layout of a dictionary. 0, or -1 for a bad handle. */
VV_API int16_t ddz_getIDinfo(int16_t dictHandle, int16_t* keyType,
                             int16_t* keyOrder, int16_t* classIdLength,
                             int16_t* objIdLength);

/* Write "name|name|" (the dictionary name twice) into text. 0, or -1 for a
   bad handle. */
VV_API int16_t ddz_makemask(int16_t dictHandle, char* text);

#ifndef _WIN32
/* Receiver of the list messages of ddz_fillattlist and ddz_fillclasslist
   where there are no window handles: pass a pointer to one of these as the
   window. msg is 331 CB_RESETCONTENT, 388 LB_RESETCONTENT, 323 CB_ADDSTRING
   or 384 LB_ADDSTRING; text is the row (NULL for a reset). */
typedef struct ZnListSink {
    void* context;
    void (*message)(void* context, unsigned int msg, const char* text);
} ZnListSink;

#define ZN_LIST_CB_RESETCONTENT 331
#define ZN_LIST_LB_RESETCONTENT 388
#define ZN_LIST_CB_ADDSTRING    323
#define ZN_LIST_LB_ADDSTRING    384
#endif

/* Clear a list control (a combo box when combo is nonzero, else a list box)
   and add the symbol of every attribute of identifier 1000 or above. Returns
   the number of rows added, -1 for a bad handle. */
VV_API int16_t ddz_fillattlist(int16_t dictHandle, void* window,
                               int16_t combo);

/* The same with the symbols of all classes. */
VV_API int16_t ddz_fillclasslist(int16_t dictHandle, void* window,
                                 int16_t combo);

/* The dictionary record itself (its layout is internal to the engine);
   NULL for a bad handle. */
VV_API void* ddz_getdbptr(int16_t dictHandle);

/* ========================================================================
 * Data files: opening and creating
 * ===================================================================== */

/* Open a database. The dictionary path may be empty or NULL: the dictionary
   is then built from the data file's header; a bare file name is also
   looked for beside the data file. A NULL data path with create set gives
   an in-memory database (the narrow form takes empty texts as NULL).
   create is ZN_OPEN_CREATE to create a missing data file. Returns the file handle or an error (ZN_E_FILE_NOT_FOUND,
   ZN_E_NOT_COMPATIBLE, ZN_E_NEEDS_DICTIONARY, ZN_E_BAD_DATAFILE,
   ZN_E_ID_TOO_LONG, ZN_E_FILENAME_TOO_LONG, ZN_E_BUSY, ...). */
VV_API int16_t znopendatabase(const char* dictPath, const char* dataPath,
                              int create);
VV_API int16_t znopendatabasew(const wchar_t* dictPath,
                               const wchar_t* dataPath, int create);

/* Set up a data file on a dictionary the application holds (the dictionary
   stays the application's). A NULL path gives an in-memory file. The cache
   holds cache + 2 data pages, at least 2 and at most 20. Nothing is read or
   written: call zncreatefile for a new file. Returns the file handle or an
   error; -1 for a bad dictionary handle. */
VV_API int16_t ddz_initfile(int16_t dictHandle, const char* path, int cache);
VV_API int16_t ddz_initfilew(int16_t dictHandle, const wchar_t* path,
                             int cache);

/* Write the four pages of a new, empty data file, replacing any file of
   that name. 0, -1 on an I/O error, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zncreatefile(int16_t fileHandle);

/* Write the dictionary's registered user data types into the data file's
   header. 0, -1, ZN_E_READ_ONLY, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znupdateuserrecsizes(int16_t fileHandle);

/* Update version number of a data file; ZN_E_BAD_FILE_HANDLE for an invalid
   handle. */
VV_API zn_long zngetupdatevernmb(int16_t fileHandle);

/* Store the update version number in the data file's header. 0, -1 on a
   write error, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znsetupdatevernmb(int16_t fileHandle, zn_ulong version);

/* ========================================================================
 * Data files: access modes, flush, close and switch
 *
 * Unless held open, a data file is opened for each call and closed again.
 * ===================================================================== */

/* Hold the file open for reading, shared with other readers, until
   znendquick. 0 or the opening's error (ZN_E_BUSY, ...);
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znbeginquickread(int16_t fileHandle);

/* Hold the file open for update, exclusively, until znendquick. Results as
   znbeginquickread. */
VV_API int16_t znbeginquickupdate(int16_t fileHandle);

/* Hold the file open in mode ZN_OPEN_UPDATE (1) or, for any other value,
   ZN_OPEN_READ. Results as znbeginquickread. */
VV_API int16_t znopenfile(int16_t fileHandle, int mode);

/* Write back what is pending and close the file held open. The file's last
   error (0 on success); ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znendquick(int16_t fileHandle);

/* The same as znendquick. */
VV_API int16_t znclosefile(int16_t fileHandle);

/* Write back the cached pages and header of a file held open for update.
   0; ZN_E_NOT_OPEN; ZN_E_READ_ONLY; -1 on an I/O error;
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znflush(int16_t fileHandle);

/* Close the file, free its cache and release the handle (and the dictionary
   it owns). The handle is invalid afterwards. 0, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znreleasefile(int16_t fileHandle);

/* The same function as znreleasefile, under a second name. */
VV_API int16_t znclosedatabase(int16_t fileHandle);

/* Point the handle at another data file of the same layout; the next
   operation opens it. 0, ZN_E_FILENAME_TOO_LONG, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znswitchfile(int16_t fileHandle, const char* path);
VV_API int16_t znswitchfilew(int16_t fileHandle, const wchar_t* path);

/* ========================================================================
 * Records
 *
 * A record is one heap block: a 16-bit total length, the class identifier,
 * the object identifier, then the attribute items. Object identifiers are
 * blank-padded text, or a 32-bit number on ZN_KEYTYPE_NUMERIC files, where
 * objId arguments take the address of that number.
 * ===================================================================== */

/* New record with these identifiers (NULL leaves a field zero-filled); NULL
   for an invalid handle or out of memory. Release with znreleaserec. */
VV_API void* zncreaterec(int16_t fileHandle, const char* classId,
                         const void* objId);

/* New copy of a record; NULL for a NULL or empty record or out of memory. */
VV_API void* zncopyrec(void* record);

/* Release a record; NULL is ignored. Always 0. */
VV_API int16_t znreleaserec(void* record);

/* Drop all attributes of a record; the identifiers stay. 0,
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znresetrec(int16_t fileHandle, void* record);

/* 1 when both records hold the same bytes, else 0 (also when one is
   NULL). */
VV_API int16_t znequalrecs(void* recordA, void* recordB);

/* Copy the stored identifier bytes of a record, as they are and without
   terminator, into the outputs that are given (classIdLength bytes;
   objIdLength bytes, or the 4 bytes of a numeric identifier). 0;
   ZN_E_BAD_FILE_HANDLE for an invalid handle or a NULL record. */
VV_API int16_t zngetID(int16_t fileHandle, void* record, char* classId,
                       void* objId);

/* Set the identifiers that are given (NULL leaves one as it is). 0;
   ZN_E_BAD_FILE_HANDLE for an invalid handle or a NULL record. */
VV_API int16_t znsetID(int16_t fileHandle, void* record, const char* classId,
                       const void* objId);

/* ZN_KEYTYPE_NUMERIC when object identifiers are numbers, ZN_IDTYPE_TEXT
   when they are text (also for an invalid handle). */
VV_API int16_t zngetIDtype(int16_t fileHandle);

/* Write an object identifier as text: a decimal number, or the text without
   trailing blanks. text needs objIdLength + 1 bytes, or
   ZN_NUMERIC_ID_TEXT_SIZE on numeric files. Always 0. */
VV_API int16_t znobjIDtosz(int16_t fileHandle, const void* objId, char* text);

/* Make an object identifier from text (blank-padded, or a parsed number).
   0; ZN_E_TYPE_CONFLICT when a number cannot be read; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znobjIDfromsz(int16_t fileHandle, void* objId,
                             const char* text);

/* Dictionary handle of a data file; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zngetddz(int16_t fileHandle);

/* 1 when the data file is open at this moment, else 0. */
VV_API int16_t znfileisopen(int16_t fileHandle);

/* Path of the data file ("VIRTUAL" in memory) into name, which holds
   ZN_FILENAME_SIZE bytes (or ZN_FILENAMEW_SIZE wide characters). 0,
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zngetfilename(int16_t fileHandle, char* name);
VV_API int16_t zngetfilenamew(int16_t fileHandle, wchar_t* name);

/* User version number of the data file; 0 for an invalid handle. */
VV_API zn_ulong zngetuserversID(int16_t fileHandle);

/* Number of records in the data file; -1 for an invalid handle. */
VV_API zn_long zngetnrecs(int16_t fileHandle);

/* Save a record, replacing a stored one with the same key; a stored
   attachment is kept. The record stays the caller's. 0 or an error
   (ZN_E_READ_ONLY, ZN_E_RECSIZE, ZN_E_FILE_FULL, ZN_E_BAD_DATAFILE, -1,
   ZN_E_BAD_FILE_HANDLE, ...). */
VV_API int16_t znsaverec(int16_t fileHandle, void* record);

/* ========================================================================
 * Finding and navigating records
 *
 * Every record returned is a new block, released with znreleaserec. While
 * filters are set, navigation skips records that fail them.
 * ===================================================================== */

/* First record in key order; NULL when there is none. */
VV_API void* znfirstrec(int16_t fileHandle);

/* Record after the key of record, or after the current record when record
   is NULL; NULL at the end. */
VV_API void* znnextrec(int16_t fileHandle, void* record);

/* Record before the key of record, or before the current record when record
   is NULL; NULL at the start. */
VV_API void* znprevrec(int16_t fileHandle, void* record);

/* Last record in key order; NULL when there is none. */
VV_API void* znlastrec(int16_t fileHandle);

/* Record found by its identifiers in one of the ZN_FIND_* modes; NULL when
   none fits. */
VV_API void* znfindrec(int16_t fileHandle, const char* classId,
                       const void* objId, int16_t mode);

/* Make this key the current position (classId may be NULL) without reading
   the file, for znnextrec/znprevrec and znnextmember/znprevmember with
   NULL. 0, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znseek(int16_t fileHandle, const char* classId,
                      const void* objId);

/* 1 when a record with exactly this key is stored, else 0 (also on any
   error). */
VV_API int16_t znexistrec(int16_t fileHandle, const char* classId,
                          const void* objId);

/* Delete the record with this key, with its attachment. 0 deleted, 1 no
   such record, or an error (ZN_E_READ_ONLY, ZN_E_BAD_DATAFILE, -1,
   ZN_E_BAD_FILE_HANDLE, ...). */
VV_API int16_t zndeleterec(int16_t fileHandle, const char* classId,
                           const void* objId);

/* ========================================================================
 * Members of a class
 *
 * classId is exactly classIdLength bytes, blank-padded as stored.
 * ===================================================================== */

/* 1 when the record belongs to the class, else 0. */
VV_API int16_t znismember(int16_t fileHandle, void* record,
                          const char* classId);

/* First member of the class in key order; NULL when none. */
VV_API void* znfirstmember(int16_t fileHandle, const char* classId);

/* Next member of record's class after record, or of the current class after
   the current position when record is NULL; NULL at the end. */
VV_API void* znnextmember(int16_t fileHandle, void* record);

/* As znnextmember, backwards. */
VV_API void* znprevmember(int16_t fileHandle, void* record);

/* Last member of the class in key order; NULL when none. */
VV_API void* znlastmember(int16_t fileHandle, const char* classId);

/* ========================================================================
 * Attributes
 *
 * Copy functions fill buffer (size bytes; text is cut and terminated,
 * arrays keep whole items) or, when buffer is NULL, return a new block to
 * release with znreleaseatt. *count always receives the stored count.
 * Functions that may move a record take the address of the record pointer
 * and update it.
 * ===================================================================== */

/* Value of the first attribute of record, with its id and count; NULL when
   the record has none or on error. */
VV_API void* zncopyfirstatt(int16_t fileHandle, void* record, int16_t* attId,
                            int16_t* count, void* buffer, int16_t size);

/* Value of the attribute after the one returned last for this file; NULL at
   the end. */
VV_API void* zncopynextatt(int16_t fileHandle, void* record, int16_t* attId,
                           int16_t* count, void* buffer, int16_t size);

/* Value of attribute attId (count may be NULL); NULL when absent. */
VV_API void* zncopyatt(int16_t fileHandle, void* record, int16_t attId,
                       int16_t* count, void* buffer, int16_t size);

/* Insert or replace attribute attId with count items at value (text: its
   length in bytes). 0 stored; count 0 removes it (1 removed, 0 absent);
   ZN_E_RECSIZE, ZN_E_NO_MEMORY (the record is then unchanged), -1 broken
   record, ZN_E_NULL_ATTRIBUTE, ZN_E_TYPE_CONFLICT for an id of 0 or below
   or a negative count, ZN_E_RECORD_NOT_INIT, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zninsertatt(int16_t fileHandle, void** record, int16_t attId,
                           const void* value, int16_t count);

/* Remove attribute attId. 0 removed or absent, -1 broken record,
   ZN_E_RECORD_NOT_INIT, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znremoveatt(int16_t fileHandle, void** record, int16_t attId);

/* Value of an attribute of the stored record with these identifiers; NULL
   when the record or the attribute is absent. */
VV_API void* znfindatt(int16_t fileHandle, const char* classId,
                       const void* objId, int16_t attId, int16_t* count,
                       void* buffer, int16_t size);

/* Remove an attribute from the stored record and save it. The save's
   result; 0 when the record or attribute is absent; -1 broken record;
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zndeleteatt(int16_t fileHandle, const char* classId,
                           const void* objId, int16_t attId);

/* Insert or replace an attribute of the stored record and save it (nothing
   is created when the record is absent). The save's result; 0 when the
   record is absent; the error of zninsertatt when it refuses the value
   (nothing is then written); ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znsaveatt(int16_t fileHandle, const char* classId,
                         const void* objId, int16_t attId, const void* value,
                         int16_t count);

/* Text attribute as wide text, converted from the character set charset
   (negative: the attribute's own). buffer holds size bytes; with no buffer,
   or one smaller than a wide character, a new block is returned, freed
   with zn_free_mem. NULL when absent or on error (ZN_E_NOT_STRINGV is
   reported for a non-text attribute). */
VV_API wchar_t* zncopywsz(int16_t fileHandle, void* record, int16_t attId,
                          wchar_t* buffer, zn_long size, zn_long charset);

/* Store wide text as text attribute attId in the character set charset
   (negative: the attribute's own). 0 stored; an empty text removes it (1
   removed, 0 absent); ZN_E_NOT_STRINGV, ZN_E_NO_MEMORY,
   ZN_E_BAD_FILE_HANDLE, ZN_E_RECORD_NOT_INIT and the failures of
   zninsertatt. */
VV_API int16_t zninsertwsz(int16_t fileHandle, void** record, int16_t attId,
                           const wchar_t* text, zn_long charset);

/* Release an attribute copy; NULL is ignored. Always 0. */
VV_API int16_t znreleaseatt(void* attribute);

/* ========================================================================
 * Filters
 * ===================================================================== */

/* Add a condition: attribute attId (ZN_FILTER_OBJID for the object
   identifier), an operator text (ZN_FILTER_*; may be NULL) and a value of
   length bytes (at most ZN_FILTER_MAX_VALUE are kept). Conditions combine
   with AND. 0, ZN_E_TOO_MANY_FILTERS, ZN_E_FILTER_SYNTAX, ZN_E_NO_MEMORY,
   ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znsetfilter(int16_t fileHandle, int16_t attId, const char* op,
                           const void* value, zn_long length);

/* Remove all conditions. 0, ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znresetfilter(int16_t fileHandle);

/* ========================================================================
 * Attachments
 *
 * A stored record may carry one attachment of any length. These functions
 * address the stored record by the key of record and leave the current
 * position as it was.
 * ===================================================================== */

/* Save record with length bytes at attachment as its attachment, replacing
   a stored one; a length of 0 or below keeps the stored attachment. The
   save's result; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znsaverecwithahm(int16_t fileHandle, void* record,
                                const void* attachment, zn_long length);

/* New block holding the stored attachment, its length in *length; NULL with
   *length 0 when there is none, NULL with *length ZN_E_BAD_FILE_HANDLE for
   an invalid handle. Release with znreleaseahm. */
VV_API void* zngetahm(int16_t fileHandle, void* record, zn_long* length);

/* Length of the stored attachment; 0 when there is none or on a read error;
   ZN_E_BAD_FILE_HANDLE. */
VV_API zn_long zngetahmlen(int16_t fileHandle, void* record);

/* Remove the stored attachment. The save's result; 0 when no such record is
   stored; ZN_E_READ_ONLY or another opening error; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t zndeleteahm(int16_t fileHandle, void* record);

/* Release an attachment block; NULL is ignored. Always 0. */
VV_API int16_t znreleaseahm(void* attachment);

/* ========================================================================
 * Streams
 *
 * A stream holds a data file's key layout, its user data types and every
 * record (with its attachment) that passes the file's filters.
 * ===================================================================== */

/* Write the data file as a stream file. 0; -1 when the stream file cannot
   be created or written (it is then deleted); the opening error of the data
   file; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znwritestream(int16_t fileHandle, const char* path);
VV_API int16_t znwritestreamw(int16_t fileHandle, const wchar_t* path);

/* New memory block holding the data file as a stream, its length in
   *length; NULL (length 0) on failure. Release with znreleasestreambuf. */
VV_API void* zncreatestreambuf(int16_t fileHandle, zn_long* length);

/* Release a block from zncreatestreambuf. */
VV_API void znreleasestreambuf(void* block);

/* Read a stream file into a new in-memory database. Returns its file handle
   (released with znreleasefile, which also releases its dictionary) or an
   error: -1 (cannot open, not a stream, damaged or short), ZN_E_USER_SIZES,
   ZN_E_NO_MEMORY, or a save's error. */
VV_API int16_t znreadstream(const char* path);
VV_API int16_t znreadstreamw(const wchar_t* path);

/* The same from a stream held in memory (read in place, not taken over). */
VV_API int16_t znreadstreambuf(const void* block, zn_long length);

/* Merge a stream file into an open data file of the same layout, replacing
   records with the same key. 0; ZN_E_DIFFERENT_STRUCTURE; -1; a save's
   error (records stored before it stay); ZN_E_READ_ONLY or another opening
   error; ZN_E_BAD_FILE_HANDLE. */
VV_API int16_t znreadstreamto(int16_t fileHandle, const char* path);
VV_API int16_t znreadstreamtow(int16_t fileHandle, const wchar_t* path);

/* Kind of file by its first bytes: ZN_FILETYPE_STREAM, ZN_FILETYPE_DICTIONARY,
   ZN_FILETYPE_DATA, or ZN_FILETYPE_OTHER (also when it cannot be read). */
VV_API int16_t zngetfiletype(const char* path);
VV_API int16_t zngetfiletypew(const wchar_t* path);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VADEVUDEZ_H */
