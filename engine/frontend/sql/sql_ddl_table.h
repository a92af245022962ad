#pragma once
// The table definition statements: CREATE TABLE, DROP TABLE, TRUNCATE TABLE,
// ALTER TABLE and RENAME TABLE. They parse column definitions into
// TSQLFieldDef objects and index clauses into TZEBDDLIndexClause, and act
// through a TZEBTable opened for the statement (its field and index
// definitions, CreateTable, RestructureTable, DeleteTable, EmptyTable,
// RenameTable, RenameField). They affect no rows and return no result.
//
// Stored default texts do not depend on the user's format settings: a number
// is written with ".", a date as yyyy-mm-dd, so that a table made under one
// locale takes its defaults under another.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_types.h"
#include "engine/core/zeb_variant.h"
#include "engine/frontend/sql/sql_command.h"

namespace zeb {

class TZEBAdvFieldDef;
class TZEBTable;

// One column definition; only the attributes whose flag is set are applied.
struct TSQLFieldDef {
    std::string Name;
    bool IfNotExists = false;
    TZEBDataType DataType = TZEBDataType::None;
    bool DataTypeGiven = false;
    std::int32_t Size = 0;
    bool SizeGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    std::int64_t AutoincIncrement = 1;
    bool AutoincIncrementGiven = false;
    std::int64_t AutoincInitialValue = 0;
    bool AutoincInitialValueGiven = false;
    std::int64_t AutoincMinValue = 0;
    bool AutoincMinValueGiven = false;
    std::int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincMaxValueGiven = false;
    bool AutoincCycled = false;
    bool AutoincCycledGiven = false;
    std::int32_t BlobBlockSize = 0;
    bool BlobBlockSizeGiven = false;
    std::uint8_t BlobCompressionAlgorithm = 0;
    bool BlobCompressionAlgorithmGiven = false;
    std::uint8_t BlobCompressionMode = 0;
    bool BlobCompressionModeGiven = false;
    // NULL with the flag set: DEFAULT NULL.
    TZEBVariant DefaultValue;
    bool DefaultValueGiven = false;
    TZEBVariant MinValue;
    bool MinValueGiven = false;
    TZEBVariant MaxValue;
    bool MaxValueGiven = false;

    // Writes the given attributes (and the name) over the definition's.
    void ApplyTo(TZEBAdvFieldDef& target) const;
};

using TSQLFieldDefs = std::vector<TSQLFieldDef>;

struct TZEBIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct TZEBDDLIndexClause {
    // Empty: named after its kind and columns (C_PK$id).
    std::string Name;
    bool Unique = false;
    bool Primary = false;
    std::vector<TZEBIndexField> Columns;
};

// Parsing steps the table and the index statements share.
class TZEBDDLCommand : public TZEBSQLCommand {
  public:
    using TZEBSQLCommand::TZEBSQLCommand;

  protected:
    // From the current "(" on: column {, column} up to and including ")".
    // A column is a name or reserved word (kIndexColumnNameExpected) followed by any of ASC,
    // DESC, CASE and NOCASE; other tokens there are passed over. With
    // password, a PASSWORD item takes the database password (CREATE INDEX).
    // end_code when the statement ends inside the list.
    void ParseIndexColumns(std::vector<TZEBIndexField>& columns, std::int32_t end_code,
                           std::string* password);
    // The current token as a 64-bit integer: tktInt (kIntegerTokenExpected), in range
    // (kIntegerOutOfRange).
    std::int64_t IntegerToken() const;
    // Token '<expected>' expected, but '<found>' found ...
    [[noreturn]] void RaiseTokenExpected(std::int32_t code, std::string_view expected) const;
};

// Base of the table statements: the table clause, the column definitions and
// the index clauses.
class TZEBDDLTableManipulation : public TZEBDDLCommand {
  public:
    using TZEBDDLCommand::TZEBDDLCommand;

    const TZEBSQLTableClause& Table() const noexcept { return clause_; }
    const TSQLFieldDefs& FieldDefs() const noexcept { return field_defs_; }
    const std::vector<TZEBDDLIndexClause>& IndexClauses() const noexcept { return index_clauses_; }

  protected:
    // From the current "(" on: element {, element} ")"; afterwards the
    // current token is the closing ")".
    void ParseElementList();
    // The index clauses as index definitions of the table (for creating and
    // for restructuring); the dataset's own index definitions are cleared.
    void AddIndexDefinitions(TZEBTable& table) const;

    TZEBSQLTableClause clause_;
    TSQLFieldDefs field_defs_;
    std::vector<TZEBDDLIndexClause> index_clauses_;

  private:
    void ParseElement();
    void ParseIndexElement(bool primary, bool unique);
    void ParseColumnDefinition();
    void ParseAutoincOptions(TSQLFieldDef& field);
    // Reads attributes up to ")" or ",".
    void ParseAttributes(TSQLFieldDef& field);
    void ParseDefault(TSQLFieldDef& field);
    // MINVALUE / MAXVALUE: an optional sign and a value of the field's type.
    void ParseBound(TSQLFieldDef& field, TZEBVariant& bound);
    // After an attribute: a name, reserved word, ")" or "," must follow
    // (kColumnAttributeEndExpected).
    void AdvanceAfterAttribute();
};

// The table a table statement acts on: a TZEBTable on the query's database,
// or on a database component of its own (named "ExternalDb...") when the
// statement names a database file. Freed table first.
class TZEBDDLTarget {
  public:
    TZEBDDLTarget(TZEBSQLQuery& query, const TZEBSQLTableClause& clause);
    ~TZEBDDLTarget();
    TZEBDDLTarget(const TZEBDDLTarget&) = delete;
    TZEBDDLTarget& operator=(const TZEBDDLTarget&) = delete;

    TZEBTable& Table() const noexcept { return *table_; }

  private:
    std::unique_ptr<TZEBDatabase> database_;
    std::unique_ptr<TZEBTable> table_;
};

class TZEBDDLCreateTable final : public TZEBDDLTableManipulation {
  public:
    using TZEBDDLTableManipulation::TZEBDDLTableManipulation;
    // CREATE TABLE [IF NOT EXISTS] table ( element {, element} )
    void Parse() override;
    // An existing table: nothing with IF NOT EXISTS, else kCreateTableExists "Cannot
    // create table. Table '%s' already exists". Failures of the creation
    // raise 30248 "Error creating table: '%s'".
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    bool IfNotExists() const noexcept { return if_not_exists_; }

  private:
    bool if_not_exists_ = false;
};

class TZEBDDLDropTable final : public TZEBDDLTableManipulation {
  public:
    using TZEBDDLTableManipulation::TZEBDDLTableManipulation;
    // DROP TABLE [IF EXISTS] table
    void Parse() override;
    // A missing table is no error, with or without IF EXISTS. Failures raise
    // 30250 "Error dropping table: '%s'".
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
    bool IfExists() const noexcept { return if_exists_; }

  private:
    bool if_exists_ = false;
};

class TZEBDDLTruncateTable final : public TZEBDDLTableManipulation {
  public:
    using TZEBDDLTableManipulation::TZEBDDLTableManipulation;
    // TRUNCATE [TABLE] table
    void Parse() override;
    // Failures raise 30491 "Error truncating table: '%s'".
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;
};

enum class TZEBAlterAction : std::uint8_t {
    Add = 0,
    Drop = 1,
    Modify = 2,
    RenameColumn = 3,
    RenameTo = 4,
};

class TZEBDDLAlterTable : public TZEBDDLTableManipulation {
  public:
    using TZEBDDLTableManipulation::TZEBDDLTableManipulation;
    // ALTER TABLE table ADD (elements) | DROP (columns) | MODIFY (elements) |
    // RENAME TO new | RENAME [COLUMN] old TO new
    void Parse() override;
    // Failures raise 30265 "Error altering table: '%s'" around the reason
    // (kAlterTableFieldNotFound missing column, kAlterTableFieldExists existing column,
    // kAlterTableRestructureFailed restructure).
    void Execute(TZEBSQLQuery& query, bool open, bool request_live, bool& read_only,
                 TZEBCursor* outer_cursor, TZEBAO* outer_operator) override;

    TZEBAlterAction Action() const noexcept { return action_; }
    const std::vector<std::string>& DropColumns() const noexcept { return drop_columns_; }
    const std::string& OldColumnName() const noexcept { return old_column_; }
    const std::string& NewColumnName() const noexcept { return new_column_; }
    const std::string& NewTableName() const noexcept { return new_table_; }

  protected:
    TZEBAlterAction action_ = TZEBAlterAction::Add;
    std::vector<std::string> drop_columns_;
    std::string old_column_;
    std::string new_column_;
    std::string new_table_;

  private:
    void ApplyAction(TZEBTable& table);
};

class TZEBDDLRenameTable final : public TZEBDDLAlterTable {
  public:
    using TZEBDDLAlterTable::TZEBDDLAlterTable;
    // RENAME [TABLE] table TO new
    void Parse() override;
};

}  // namespace zeb
