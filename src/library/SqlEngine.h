#pragma once
// The narrow interface between the SQL access layer and a database engine: a connection that
// prepares statements, and statements that bind values, step through rows and read columns.
// SQLite implements it (SqliteEngine); a server engine can implement it later.
//
// Engines are not thread-safe: the SQL access layer calls them only while it holds the
// database lock.
#include <QString>
#include <QVariant>
#include <memory>

// One column value of a row, typed as the engine stores it.
struct TSqlCell {
  enum TKind { ckNull, ckInt, ckFloat, ckText, ckBlob } kind = ckNull;
  qint64 i = 0;
  double f = 0;
  QString text;
  QByteArray blob;
};

class TSqlStatement {
 public:
  enum TStep { stRow, stDone, stError };
  virtual ~TSqlStatement() = default;
  virtual const QString& Sql() const = 0;
  // Binds value to the 1-based parameter index; a null QVariant binds NULL.
  virtual bool Bind(int index, const QVariant& value) = 0;
  virtual int ParameterCount() const = 0;
  virtual TStep Step() = 0;
  // Back to before the first row; bindings stay.
  virtual void Reset() = 0;
  virtual void ClearBindings() = 0;
  virtual int ColumnCount() const = 0;
  virtual QString ColumnName(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual qint64 Int(int column) const = 0;
  virtual double Float(int column) const = 0;
  virtual QString Text(int column) const = 0;
  virtual QVariant Value(int column) const = 0;
  // The column's value into cell (its text and blob buffers are reused).
  virtual void Read(int column, TSqlCell& cell) const = 0;
  // Rows changed by the last step of an insert, update or delete.
  virtual int Changes() const = 0;
};

class TSqlConnection {
 public:
  virtual ~TSqlConnection() = default;
  // Null with *error set when the text does not compile.
  virtual std::unique_ptr<TSqlStatement> Prepare(const QString& sql, QString* error) = 0;
  // The readable text of the last failure.
  virtual QString LastError() const = 0;
  // The id the last insert on this connection assigned (the dialect's identity query).
  virtual qint64 LastInsertId() = 0;
  // Schema introspection for upgrades.
  virtual bool TableExists(const QString& table) = 0;
  virtual bool ColumnExists(const QString& table, const QString& column) = 0;
  virtual bool IndexExists(const QString& index) = 0;
};
