/*
 * vadevudez.hpp - object interface of the VadeVudez object database engine.
 *
 * A thin C++ layer over the flat interface in vadevudez.h, which this header
 * includes: VIrozi holds one open data file, its current record and a
 * pending attachment; CZnRec, CZnStreamBuffer and CZnAttributeInfo hold a
 * record, a stream and a list of attributes outside it; ZnEngine forwards the
 * engine-wide switches.
 *
 * Methods return bool. A VIrozi object keeps the code of its last failure
 * (a ZN_E_* value, or one of the codes below), which getLastError returns;
 * the companion classes keep none. Nothing here throws.
 *
 * Ownership: every object owns what it holds and releases it once. VIrozi
 * can be moved but not copied; CZnRec can be moved, and assigning one CZnRec
 * to another makes a copy of the record (copyFrom); CZnStreamBuffer and
 * CZnAttributeInfo copy their bytes.
 *
 * Widths: handles, attribute ids and item counts of the engine are 16-bit
 * (short); 32-bit values are zn_long / zn_ulong, which have that width on
 * every platform. Sizes of wide-text buffers count bytes, sizeof(wchar_t) a
 * character.
 *
 * The header needs C++11 or later.
 */
#ifndef VADEVUDEZ_HPP
#define VADEVUDEZ_HPP

#include "vadevudez.h"

/* Codes of the object interface that have no message of their own. */
#define ZN_E_NAME_BUFFER_SMALL        (-41) /* getFileName: the name does not fit */
#define ZN_E_ATTACHMENT_BUFFER_SMALL  (-42) /* getAttachment: the attachment does not fit */

namespace ZnDataType {

/* Value of a date attribute (data type 214): 4 bytes, stored as they lie in
   memory. Filters compare the year, then the month, then the day. */
struct date {
    unsigned char day;
    unsigned char month;
    unsigned short year;
};

}  // namespace ZnDataType

namespace ZnEngine {

/* Kinds of file that getFiletypeId recognises by their first bytes. */
enum filetypeId {
    otherFile = 0,        /* none of these, unreadable, or under 12 bytes */
    dataFile = 101,       /* a data file */
    streamFile = 201,     /* a stream ("ZADOVAVIVERI") */
    dictionaryFile = 302  /* a dictionary file */
};

VV_API void enableThreadCheck();
VV_API void checkThreads();
VV_API void enableWarningMessages();
VV_API void disableWarningMessages();
/* Number of open data files. */
VV_API zn_long countOfDatabases();
/* otherFile also for a NULL path. */
VV_API filetypeId getFiletypeId(const char* path);
VV_API filetypeId getFiletypeId(const wchar_t* path);

}  // namespace ZnEngine

class VIrozi;

/* One record buffer kept outside a VIrozi object (VIrozi::copyRecTo,
   copyRecFrom, isRecEqualTo). It holds no file handle: its record means
   something only to a file of the same key layout. */
class VV_API CZnRec {
public:
    CZnRec();
    ~CZnRec();
    CZnRec(CZnRec&& other) noexcept;
    CZnRec& operator=(CZnRec&& other) noexcept;
    /* A copy of the other's record, as copyFrom. */
    CZnRec& operator=(const CZnRec& other);
    CZnRec(const CZnRec&) = delete;

    void reset();
    bool dataOk() const;
    /* True when both hold records of the same bytes. */
    bool isEqualTo(const CZnRec& other) const;
    /* Holds a new copy of the other's record; false, and empty, when the
       other holds none or memory ran out. Copying from itself keeps the
       record. */
    bool copyFrom(const CZnRec& other);

private:
    friend class VIrozi;
    void* heldRecord;
};

/* A whole data file in stream form, as one block of bytes
   (VIrozi::writeStreamBuffer, readStreamBuffer). */
class VV_API CZnStreamBuffer {
public:
    CZnStreamBuffer();
    ~CZnStreamBuffer();
    CZnStreamBuffer(const CZnStreamBuffer& other);
    CZnStreamBuffer& operator=(const CZnStreamBuffer& other);
    CZnStreamBuffer(CZnStreamBuffer&& other) noexcept;
    CZnStreamBuffer& operator=(CZnStreamBuffer&& other) noexcept;

    void reset();
    zn_long length() const;
    const unsigned char* data() const;
    /* Holds a copy of length bytes; false, and empty, for a length of 0 or
       below, NULL bytes or no memory. */
    bool copyDataFrom(const void* bytes, zn_long length);

private:
    zn_long bufferLength;
    unsigned char* bufferData;
};

/* The attributes of a record (VIrozi::getAttributeInfo): for each, its id,
   data type (220 for binary user types), item size and item count. */
class VV_API CZnAttributeInfo {
public:
    CZnAttributeInfo();
    ~CZnAttributeInfo();
    CZnAttributeInfo(const CZnAttributeInfo& other);
    CZnAttributeInfo& operator=(const CZnAttributeInfo& other);
    CZnAttributeInfo(CZnAttributeInfo&& other) noexcept;
    CZnAttributeInfo& operator=(CZnAttributeInfo&& other) noexcept;

    void reset();
    int nmbOfAttributes() const;
    /* False and four zeros for an index out of range. */
    bool getAttInfoAt(int index, short& attId, short& dataType,
                      short& itemSize, short& itemCount) const;

protected:
    /* Appends one entry; false, and empty, when the list cannot grow. */
    bool addItem(short attId, short dataType, short itemSize, short itemCount);

private:
    friend class VIrozi;
    struct Entry {
        short attId;
        short dataType;
        short itemSize;
        short itemCount;
    };
    zn_long itemCount;
    Entry* entries;
};

struct VIroziCore;

/* One data file, its current record and its pending attachment.
 *
 * Unless noted, a method fails with ZN_E_FILE_NOT_INIT (-15) when no file is
 * open and with ZN_E_RECORD_NOT_INIT (-24) when it needs a current record and
 * there is none; otherwise it passes on the flat function's code. A fetch
 * that finds nothing gives false with getLastError() 0.
 *
 * With thread checking on, ZnEngine::checkThreads releases the file of an
 * object opened in a thread that has ended. The object's methods then fail
 * with ZN_E_BAD_FILE_HANDLE (-21), and closing or destroying it closes
 * nothing, even after its handle number went to another file.
 *
 * Object identifiers come as text on files with text identifiers and as a
 * zn_ulong on files with numeric ones; the other form gives
 * ZN_E_TYPE_CONFLICT (-18). A NULL text, buffer or identifier that a method
 * must read or write is refused with ZN_E_NULL_ATTRIBUTE (-19) and is not
 * touched.
 *
 * Pending attachment: setAttachment keeps bytes that the next saveRec stores
 * with the current record; removeAttachment asks the next saveRec to remove
 * the stored attachment. Pending bytes go with the current record; a pending
 * removal stays across fetches but ends with the open file. */
class VV_API VIrozi {
public:
    VIrozi();
    /* Releases the current record and closes the file. */
    ~VIrozi();
    VIrozi(VIrozi&& other) noexcept;
    VIrozi& operator=(VIrozi&& other) noexcept;
    VIrozi(const VIrozi&) = delete;
    VIrozi& operator=(const VIrozi&) = delete;

    /* ---- the data file ---- */

    /* Closes any open file first. An empty dictionary path takes the
       dictionary from the data file; an empty (narrow) or NULL data path with
       create gives an in-memory database. */
    bool openDatabase(const char* dictionaryFile, const char* dataFile, bool create);
    bool openDatabase(const wchar_t* dictionaryFile, const wchar_t* dataFile, bool create);
    /* True without a file; otherwise the close's result. */
    bool closeDatabase();
    /* Rewrites the open file as an empty data file. */
    bool createFile();
    /* True while the operating-system file is held open. */
    bool isFileOpen();
    /* The file's path, terminated, into size bytes; -41 when it does not
       fit (the output then holds the empty text). The wide form counts
       sizeof(wchar_t) bytes a character. */
    bool getFileName(char* name, int size);
    bool getFileName(wchar_t* name, int size);
    bool lockForRead();
    bool lockForUpdate();
    bool endLock();
    bool getNmbOfRecs(zn_long& count);
    bool getUpdateVersionId(zn_long& id);
    bool setUpdateVersionId(zn_long id);
    bool getDdzUpdateVersionId(zn_long& id);
    /* Character set of an attribute; 0 on failure. */
    short charsetId(short attId);
    short getLastError() const;
    bool getDdz(short& dictHandle);
    bool getZn(short& handle);

    /* ---- records ---- */

    bool existRec(const char* classId, const char* objId);
    bool existRec(const char* classId, zn_ulong objId);
    bool isRecMember(const char* classId);
    bool fetchFirstRec();
    bool fetchLastRec();
    /* The neighbour fetches keep the current record when there is none. */
    bool fetchNextRec();
    bool fetchPrevRec();
    bool fetchFirstMember(const char* classId);
    bool fetchLastMember(const char* classId);
    bool fetchNextMember();
    bool fetchPrevMember();
    bool fetchEqualRec(const char* classId, const char* objId);
    bool fetchEqualRec(const char* classId, zn_ulong objId);
    bool fetchEqualOrNextRec(const char* classId, const char* objId);
    bool fetchEqualOrNextRec(const char* classId, zn_ulong objId);
    bool createRec(const char* classId, const char* objId);
    bool createRec(const char* classId, zn_ulong objId);
    bool copyRecFrom(const CZnRec& source);
    bool copyRecTo(CZnRec& target);
    bool isRecEqualTo(const CZnRec& other);
    /* Stores the current record, with the pending attachment or followed by
       the pending removal; both stay pending. */
    bool saveRec();
    /* True also when no such record is stored. */
    bool deleteRec(const char* classId, const char* objId);
    bool deleteRec(const char* classId, zn_ulong objId);
    /* classId receives the class identifier bytes as stored (classIdLength
       of them, no terminator); objId the object identifier as trimmed
       text. */
    bool getId(char* classId, char* objId);
    bool getId(char* classId, zn_ulong& objId);
    bool getClassId(char* classId);
    bool getObjId(char* objId);
    bool getObjId(zn_ulong& objId);
    /* A NULL identifier is left as it is. */
    bool setId(const char* classId, const char* objId);
    bool setId(const char* classId, zn_ulong objId);
    bool setClassId(const char* classId);
    bool setObjId(const char* objId);
    bool setObjId(zn_ulong objId);

    /* ---- attachment of the current record ---- */

    /* Length of the stored attachment. */
    bool getAttachmentLength(zn_ulong& length);
    /* The stored attachment into size bytes; -42 when it does not fit. */
    bool getAttachment(void* buffer, zn_long size, zn_long& length);
    /* A length of 0 or below leaves nothing pending and gives false. */
    bool setAttachment(const void* data, zn_long length);
    bool removeAttachment();

    /* ---- streams ---- */

    bool writeStreamBuffer(CZnStreamBuffer& buffer);
    bool writeStreamFile(const char* path);
    bool writeStreamFile(const wchar_t* path);
    /* The readers close the open file first and open the stream as a new
       in-memory database. */
    bool readStreamFile(const char* path);
    bool readStreamFile(const wchar_t* path);
    /* ZN_E_FILE_FORMAT (-29) for no bytes. */
    bool readStreamBuffer(const unsigned char* data, zn_long length);
    bool readStreamBuffer(const CZnStreamBuffer& buffer);

    /* ---- attributes of the current record ---- */

    bool getAttributeInfo(CZnAttributeInfo& info);

    /* The typed accessors check that the attribute id is of their data type
       (else -18). A getter that finds no such attribute gives false with
       getLastError() 0 and clears its output. An array getter copies at most
       capacity items and reports the stored count: capacity 0 (the buffer
       may then be NULL) asks for the count alone. A count of 0, or an empty
       text, removes the attribute: true when it was absent, false with
       getLastError() 1 when it was removed. Counts and capacities below 0,
       counts and texts above 32767 items give ZN_E_RECSIZE (-4). */
    bool getByte(short attId, unsigned char& value);
    bool getByteArray(short attId, unsigned char* values, int capacity, int& count);
    bool setByte(short attId, unsigned char value);
    bool setByteArray(short attId, const unsigned char* values, int count);
    bool getShort(short attId, short& value);
    bool getShortArray(short attId, short* values, int capacity, int& count);
    bool setShort(short attId, short value);
    bool setShortArray(short attId, const short* values, int count);
    bool getLong(short attId, zn_long& value);
    bool getLongArray(short attId, zn_long* values, int capacity, int& count);
    bool setLong(short attId, zn_long value);
    bool setLongArray(short attId, const zn_long* values, int count);
    bool getDate(short attId, ZnDataType::date& value);
    bool getDateArray(short attId, ZnDataType::date* values, int capacity, int& count);
    bool setDate(short attId, const ZnDataType::date& value);
    bool setDateArray(short attId, const ZnDataType::date* values, int count);
    bool getFloat(short attId, float& value);
    bool getFloatArray(short attId, float* values, int capacity, int& count);
    bool setFloat(short attId, float value);
    bool setFloatArray(short attId, const float* values, int count);
    bool getDouble(short attId, double& value);
    bool getDoubleArray(short attId, double* values, int capacity, int& count);
    bool setDouble(short attId, double value);
    bool setDoubleArray(short attId, const double* values, int count);
    bool getPoint(short attId, float (&value)[3]);
    bool getPointArray(short attId, float (*values)[3], int capacity, int& count);
    bool setPoint(short attId, const float (&value)[3]);
    bool setPointArray(short attId, const float (*values)[3], int count);
    /* Text, cut to size - 1 bytes and terminated. */
    bool getSz(short attId, char* text, int size);
    bool setSz(short attId, const char* text);
    /* Wide text in size bytes (at least one wide character), converted in
       character set charset; a negative charset takes the attribute's own. */
    bool getWsz(short attId, wchar_t* text, int size, int charset);
    bool setWsz(short attId, const wchar_t* text, int charset);
    /* Binary attributes: the attribute id is its own data type, whose item
       size the dictionary registers. */
    bool getBinary(short attId, void* data);
    bool getBinaryArray(short attId, void* data, int capacity, int& count);
    bool setBinary(short attId, const void* data);
    bool setBinaryArray(short attId, const void* data, int count);
    /* Stored item count of any attribute. Leaves getLastError() as it was
       unless it fails for want of a record or file. */
    bool getNmbOfAttItems(short attId, int& count);
    /* True also when the attribute was absent. */
    bool removeAttribute(short attId);
    /* Drops every attribute; the identifiers stay. */
    bool removeAllAttributes();

    /* ---- filters; they leave getLastError() as it was ---- */

    bool setFilter(short attId, const char* op, const char* value);
    bool setFilter(short attId, const char* op, short value);
    bool setFilter(short attId, const char* op, zn_long value);
    void resetFilters();

    /* The current record's bytes and length (NULL and 0 without one). */
    const unsigned char* curRecPtr() const;
    int curRecSize() const;

protected:
    /* Checks the file and, when asked, the current record; on success
       getLastError() becomes 0. */
    bool initStatus(bool needRecord);
    /* Drops the current record and the pending bytes (not a pending
       removal). */
    void releaseCurRec();
    void releaseAttachment();

    short fileHandle;
    short lastErrorCode;

private:
    /* Which opening of fileHandle the object made. A handle whose file the
       engine released behind the object (ZnEngine::checkThreads) may be
       handed out again; the object then fails with ZN_E_BAD_FILE_HANDLE
       (-21) rather than act on another file. It fills the room the
       alignment of curRec leaves, so the object keeps its size. */
    unsigned int fileSerial;

protected:
    void* curRec;
    zn_long pendingAttachmentLength;
    void* pendingAttachment;

private:
    friend struct VIroziCore;
};

#endif /* VADEVUDEZ_HPP */
