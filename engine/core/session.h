#pragma once
// TZEBBaseSession: one connection to a database, through which cursors open
// tables. The local session implements the virtual operations; the base keeps
// the connection's named objects, such as the last value each autoincrement
// sequence handed out in this session.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/string_list.h"

namespace zeb {

class TZEBSessionNamedObject {
  public:
    explicit TZEBSessionNamedObject(std::int32_t object_id = -1) : ObjectID(object_id) {}
    virtual ~TZEBSessionNamedObject() = default;

    const std::string& Name() const { return name_; }
    // Longer names are cut to 255 characters.
    void SetName(std::string_view name);

    std::int32_t ObjectID;

  private:
    std::string name_;
};

// The last value a sequence (an autoincrement field, identified by the
// field's ObjectID) handed out in this session.
class TZEBSessionNamedObjectSequenceValue : public TZEBSessionNamedObject {
  public:
    explicit TZEBSessionNamedObjectSequenceValue(std::int32_t object_id,
                                                 std::int64_t last_value = 0)
        : TZEBSessionNamedObject(object_id), LastValue(last_value) {}

    std::int64_t LastValue;
};

class TZEBBaseSession {
  public:
    TZEBBaseSession() = default;
    TZEBBaseSession(const TZEBBaseSession&) = delete;
    TZEBBaseSession& operator=(const TZEBBaseSession&) = delete;
    virtual ~TZEBBaseSession() = default;

    // ---- Virtual operations ---------------------------------------------------
    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual bool GetSkipRecordPageCheck() = 0;
    virtual void SetSkipRecordPageCheck(bool skip) = 0;
    virtual void CreateDatabase() = 0;
    // Appends the names of the database's tables.
    virtual void GetTablesList(rtl::TStringList& list) = 0;
    virtual bool TableExists(std::string_view table_name) = 0;
    // Takes the object over. An object with ObjectID -1 replaces one of the
    // same name (ignoring case), any other one the object with its ObjectID;
    // the new object is appended.
    virtual void AddNamedObject(std::unique_ptr<TZEBSessionNamedObject> object);
    // The first object of that name (ignoring case) / ObjectID.
    virtual TZEBSessionNamedObject* FindNamedObjectByName(std::string_view name);
    virtual TZEBSessionNamedObject* FindNamedObjectById(std::int32_t object_id);
    // Frees and removes the first object with that ObjectID, if any.
    virtual void RemoveNamedObjectById(std::int32_t object_id);
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    // ---- Fields -------------------------------------------------------------------
    // "MEMORY" and "TEMP" (exactly so) name the in-memory and temporary
    // databases.
    std::string DatabaseName;
    std::string DatabaseFileName;
    // -1 until connected.
    std::int32_t SessionID = -1;
    bool InTransaction = false;
    bool ReadOnly = false;
    bool Exclusive = false;
    std::vector<std::unique_ptr<TZEBSessionNamedObject>> NamedObjects;
    std::int32_t MaxConnections = 0;
    bool MultiUser = false;
    // Set only in multi-user mode.
    std::string SessionName;
};

}  // namespace zeb
