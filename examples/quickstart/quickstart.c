/* A first program against the engine: create a database on disk, store
   10,000 records and an attachment or two, find, walk and delete some of
   them, and say what happened at each step. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vadevudez.h"

#define RECORDS 10000
#define BIG_ATTACHMENT 5000

static int failed(const char* what, long code) {
    printf("FAILED: %s (%ld)\n", what, code);
    return 1;
}

/* Object identifiers are texts of 10 characters: "0000000042". */
static void objectId(int i, char* text) { snprintf(text, 11, "%010d", i); }

static int run(int16_t file) {
    char id[11];
    int16_t rc;
    int i;

    /* Store the records. Held open for update, the file is written once at
       the end instead of at every call. */
    if ((rc = znbeginquickupdate(file)) != 0) return failed("znbeginquickupdate", rc);
    for (i = 0; i < RECORDS; ++i) {
        void* rec;
        objectId(i, id);
        rec = zncreaterec(file, "ITEM", id);
        if (!rec) return failed("zncreaterec", i);
        rc = znsaverec(file, rec);
        znreleaserec(rec);
        if (rc != 0) return failed("znsaverec", rc);
    }
    if ((rc = znendquick(file)) != 0) return failed("znendquick", rc);
    printf("stored %d records; the file holds %ld\n", RECORDS, (long)zngetnrecs(file));

    /* Two attachments: a short text and a block larger than a page. */
    {
        const char* note = "an attachment travels with its record";
        char* big = malloc(BIG_ATTACHMENT);
        void* rec;
        if (!big) return failed("malloc", 0);
        for (i = 0; i < BIG_ATTACHMENT; ++i) big[i] = (char)(i * 7);
        rec = zncreaterec(file, "ITEM", "0000000042");
        rc = znsaverecwithahm(file, rec, note, (zn_long)strlen(note));
        znreleaserec(rec);
        if (rc != 0) {
            free(big);
            return failed("znsaverecwithahm", rc);
        }
        rec = zncreaterec(file, "ITEM", "0000004711");
        rc = znsaverecwithahm(file, rec, big, BIG_ATTACHMENT);
        znreleaserec(rec);
        free(big);
        if (rc != 0) return failed("znsaverecwithahm", rc);
        printf("gave records 0000000042 and 0000004711 attachments of %u and %d bytes\n",
               (unsigned)strlen(note), BIG_ATTACHMENT);
    }

    /* Find records by their identifiers. */
    {
        void* rec = znfindrec(file, "ITEM", "0000004711", ZN_FIND_EXACT);
        zn_long length = 0;
        void* att;
        if (!rec) return failed("znfindrec 0000004711", zngetlasterror(file));
        att = zngetahm(file, rec, &length);
        if (!att || length != BIG_ATTACHMENT) return failed("zngetahm", length);
        znreleaseahm(att);
        znreleaserec(rec);
        printf("found record 0000004711 and read back its %ld-byte attachment\n", (long)length);

        rec = znfindrec(file, "ITEM", "00000042", ZN_FIND_EQUAL_OR_NEXT);
        if (!rec) return failed("znfindrec 00000042", zngetlasterror(file));
        zngetID(file, rec, NULL, id);
        id[10] = '\0';
        printf("the first record at or after \"00000042\" is %s, with an attachment of %ld bytes\n", id,
               (long)zngetahmlen(file, rec));
        znreleaserec(rec);
    }

    /* Walk the whole file in key order, held open for reading. */
    {
        long seen = 0;
        void* rec;
        if ((rc = znbeginquickread(file)) != 0) return failed("znbeginquickread", rc);
        for (rec = znfirstrec(file); rec; rec = znnextrec(file, NULL)) {
            ++seen;
            znreleaserec(rec);
        }
        znendquick(file);
        if (seen != RECORDS) return failed("walk", seen);
        printf("walked %ld records in key order\n", seen);
    }

    /* Delete every tenth record, then walk backwards from the end. */
    {
        int deleted = 0;
        long seen = 0;
        void* rec;
        if ((rc = znbeginquickupdate(file)) != 0) return failed("znbeginquickupdate", rc);
        for (i = 0; i < RECORDS; i += 10) {
            objectId(i, id);
            if ((rc = zndeleterec(file, "ITEM", id)) != 0) return failed("zndeleterec", rc);
            ++deleted;
        }
        for (rec = znlastrec(file); rec; rec = znprevrec(file, NULL)) {
            ++seen;
            znreleaserec(rec);
        }
        znendquick(file);
        if (znexistrec(file, "ITEM", "0000000010")) return failed("znexistrec after deletion", 1);
        printf("deleted %d records; %ld remain, walked backwards: %ld\n", deleted, (long)zngetnrecs(file), seen);
        if (seen != RECORDS - deleted) return failed("backward walk", seen);
    }
    return 0;
}

int main(void) {
    const char* path = "quickstart.vdz";
    zn_long answer = doderavad_a64_direrer_oda(ZN_ENGINE_VERSION);
    int16_t dict, file;
    int result;
    if (answer != ZN_ENGINE_VERSION) {
        printf("engine version check failed: %ld\n", (long)answer);
        return 1;
    }
    printf("engine version %ld accepted this program\n", (long)answer);

    /* A dictionary in memory gives the key layout: 4-byte class, 10-byte
       object identifier, records ordered by class, then object. */
    dict = ddz_createdatabase("QUICK", 2048, 0, ZN_KEYORDER_CLASS_OBJ, 4, 10, 1);
    if (dict < 0) return failed("ddz_createdatabase", dict);
    file = ddz_initfile(dict, path, 2);
    if (file < 0) return failed("ddz_initfile", file);
    if (zncreatefile(file) != 0) return failed("zncreatefile", zngetlasterror(file));
    printf("created %s\n", path);

    result = run(file);
    znreleasefile(file);
    ddz_releasedatabase(dict);
    /* The file stays, for a look with 'vedaz info quickstart.vdz'; the next
       run creates it afresh. */
    if (result == 0)
        printf("done; %s is left for 'vedaz info %s'\n", path, path);
    else
        printf("stopped\n");
    return result;
}
