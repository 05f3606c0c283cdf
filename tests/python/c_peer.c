/* The C side of the Python tests: writes a data file with an attribute of
   every type through the flat interface (the user types 1650 of 8 bytes and
   1651 of 300), and dumps any data file as text.

     vv_python_c_peer write PATH   a new file: class 4, object 10 characters
     vv_python_c_peer dump PATH    one line per record and per attribute:
                                   "CLASS|OBJECT", "  id count hex-bytes",
                                   "  attachment hex-bytes" */
#include <stdio.h>
#include <string.h>

#include "vadevudez.h"

/* Returns 1 so that callers can report and leave in one statement; main hands it on as the exit
   code. */
static int fail(const char* what, long code) {
    fprintf(stderr, "c_peer: %s failed (%ld)\n", what, code);
    return 1;
}

/* Two digits a byte in memory order, with no separators: the bytes 1, 2, 255 give "0102ff". */
static void hex(const unsigned char* p, long n) {
    long i;
    for (i = 0; i < n; ++i) printf("%02x", p[i]);
}

static int writeFile(const char* path) {
    /* The key length equals class plus object, 4 + 10 = 14; change the three together. */
    int16_t dict = ddz_createdatabase("PEER", 1024, 14, ZN_KEYORDER_CLASS_OBJ, 4, 10, 0);
    int16_t file;
    void* rec;
    unsigned char byteValue = 7;
    int16_t shortValue = -1234;
    int16_t shorts[3] = {1, -2, 3};
    zn_long longValue = 123456789;
    /* The year is stored low byte first: 0x07 * 256 + 0xEA = 2026. */
    unsigned char date[4] = {24, 12, 0xEA, 0x07}; /* 24.12.2026 */
    float floatValue = 1.5f;
    double doubleValue = 2.25;
    float point[3] = {1.0f, -2.5f, 3.25f};
    unsigned char badge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int16_t rc;
    if (dict < 0) return fail("ddz_createdatabase", dict);
    if ((rc = ddz_registerdatatype(dict, 1650, 8)) < 0) return fail("ddz_registerdatatype", rc);
    if ((rc = ddz_registerdatatype(dict, 1651, 300)) < 0) return fail("ddz_registerdatatype", rc);
    file = ddz_initfile(dict, path, 2);
    if (file < 0) return fail("ddz_initfile", file);
    if ((rc = zncreatefile(file)) != 0) return fail("zncreatefile", rc);
    if ((rc = znupdateuserrecsizes(file)) != 0) return fail("znupdateuserrecsizes", rc);
    rec = zncreaterec(file, "PEER", "ALL");
    /* The insert calls take the address of rec and may put another block there, so carry on with
       rec and keep no copy of the pointer. The last argument counts items, not bytes: 3 for the
       three shorts, 1 for the point of three floats, 5 for the letters of "hello". */
    zninsertatt(file, &rec, 1010, &byteValue, 1);
    zninsertatt(file, &rec, 1100, &shortValue, 1);
    zninsertatt(file, &rec, 1101, shorts, 3);
    zninsertatt(file, &rec, 1200, &longValue, 1);
    zninsertatt(file, &rec, 1250, date, 1);
    zninsertatt(file, &rec, 1300, &floatValue, 1);
    zninsertatt(file, &rec, 1400, &doubleValue, 1);
    zninsertatt(file, &rec, 1450, point, 1);
    zninsertatt(file, &rec, 1500, "hello", 5);
    zninsertwsz(file, &rec, 1501, L"caf\u00e9", ZN_CHARSET_OWN); /* code page 1252: one byte E9 */
    zninsertatt(file, &rec, 1650, badge, 1);
    /* 8 is the length of "attached" without its terminator. */
    rc = znsaverecwithahm(file, rec, "attached", 8);
    /* Released before rc is looked at, so a failed save gives the record back too. */
    znreleaserec(rec);
    if (rc != 0) return fail("znsaverecwithahm", rc);
    rec = zncreaterec(file, "PEER", "TWO");
    zninsertatt(file, &rec, 1500, "second", 6);
    rc = znsaverec(file, rec);
    znreleaserec(rec);
    if (rc != 0) return fail("znsaverec", rc);
    znreleasefile(file);
    ddz_releasedatabase(dict);
    return 0;
}

static int dumpFile(const char* path) {
    int16_t file = znopendatabase(NULL, path, ZN_OPEN_EXISTING);
    int16_t clsLen = 0, objLen = 0, keyType = 0, keyOrder = 0;
    void* rec;
    if (file < 0) return fail("znopendatabase", file);
    ddz_getIDinfo(zngetddz(file), &keyType, &keyOrder, &clsLen, &objLen);
    znbeginquickread(file);
    /* The step runs after the body has released rec, so it passes NULL and goes on from the
       position the file keeps. */
    for (rec = znfirstrec(file); rec; rec = znnextrec(file, NULL)) {
        /* Zeroed for every record and one byte longer than the longest class, so the text stays
           terminated. The loop below strips the padding: "AB  " prints as "AB". */
        char cls[ZN_MAX_CLASSID_LEN + 1] = {0};
        char obj[ZN_MAX_ID_LEN + ZN_NUMERIC_ID_TEXT_SIZE] = {0};
        unsigned char raw[ZN_MAX_ID_LEN] = {0};
        unsigned char value[ZN_MAX_RECORD_LEN];
        int16_t attId = 0, count = 0;
        zn_long length = 0;
        void* ahm;
        void* v;
        zngetID(file, rec, cls, raw);
        znobjIDtosz(file, raw, obj);
        while (clsLen > 0 && strlen(cls) > 0 && cls[strlen(cls) - 1] == ' ') cls[strlen(cls) - 1] = '\0';
        printf("%s|%s\n", cls, obj);
        for (v = zncopyfirstatt(file, rec, &attId, &count, value, sizeof value); v;
             v = zncopynextatt(file, rec, &attId, &count, value, sizeof value)) {
            /* The count is in items, so the bytes to print are count times item size: three shorts
               give 3 * 2 = 6 bytes, 12 digits. */
            int16_t size = ddz_attitemsize(zngetddz(file), attId);
            printf("  %d %d ", attId, count);
            hex(value, (long)count * size);
            printf("\n");
        }
        /* Null means no attachment, and then no line is printed. Otherwise the block is separate
           from the record and needs its own release. */
        ahm = zngetahm(file, rec, &length);
        if (ahm) {
            printf("  attachment ");
            hex(ahm, length);
            printf("\n");
            znreleaseahm(ahm);
        }
        znreleaserec(rec);
    }
    /* The walk ends with null both after the last record and on an error, and only the last error
       tells them apart. It is read before the closing calls, which could change it. */
    if (zngetlasterror(file) != 0) return fail("walk", zngetlasterror(file));
    znendquick(file);
    znreleasefile(file);
    return 0;
}

int main(int argc, char** argv) {
    znsetwarningmode(ZN_WARNINGS_OFF);
    /* The argument count is tested first, so argv[1] is not read when it is missing. The exit code
       is 0 for success, 1 for a failed call and 3 for wrong usage. */
    if (argc == 3 && strcmp(argv[1], "write") == 0) return writeFile(argv[2]);
    if (argc == 3 && strcmp(argv[1], "dump") == 0) return dumpFile(argv[2]);
    fprintf(stderr, "usage: vv_python_c_peer write|dump PATH\n");
    return 3;
}
