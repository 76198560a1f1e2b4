/*
 * Starts an offer with port 0 and empty texts until the setters fill it.
 */
#include "shell/tqcupdateitem.h"

TqcUpdateItem::TqcUpdateItem(QObject *parent) : QObject(parent)
{
}
