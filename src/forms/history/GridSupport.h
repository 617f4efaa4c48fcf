#pragma once

#include <QString>

class QComboBox;
class CheckComboBox;

// Drop-down routines: fill a list from a query or from one column of a table, choose a value.
// Failures are shown under their own name ("BindComboBox", "SetComboBox") and give 0 rows.
int BindComboBox(QComboBox* list, const QString& sql, const QString& field);
int BindComboBox(CheckComboBox* list, const QString& sql, const QString& field);
void SetComboBox(QComboBox* list, const QString& value);
// table and column must be names of ours.
void BindTableComboBox(const QString& table, const QString& column, QComboBox* list);
void BindTableCheckComboBox(const QString& table, const QString& column, CheckComboBox* list);
void BindBaseDataComboBox(const QString& table, QComboBox* list);
void BindBaseDataCheckComboBox(const QString& table, CheckComboBox* list);
