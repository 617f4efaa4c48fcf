"""Writes the same table as `bench_xls --write` with python3-xlwt, the yardstick for our BIFF8 writer."""
import sys

import xlwt

COLUMNS = 17
NAMES = "张三 李四 王五 赵六 钱七 孙八 周九 吴十 郑一 冯二 陈红 褚明 卫东 蒋华 沈阳 韩梅 杨光 朱丽 秦岭 尤佳".split()


def main(path, rows):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    bold = xlwt.easyxf("font: bold on; align: horiz center")
    amount = xlwt.easyxf(num_format_str="0.00")
    for c in range(COLUMNS):
        sheet.write(0, c, "列%d" % (c + 1), bold)
        sheet.col(c).width = 12 * 256
    for i in range(rows):
        r = i + 1
        for c in range(COLUMNS):
            if c % 3 == 2:
                sheet.write(r, c, ((i * 31 + c * 7) % 1000000) / 100.0, amount)
            elif c % 3 == 0:
                sheet.write(r, c, "收据%d-%d" % (i, c))
            else:
                sheet.write(r, c, NAMES[(i + c) % len(NAMES)])
    book.save(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
