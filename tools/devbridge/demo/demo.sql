-- The dev bridge's demo data set. The dev bridge runs it into a fresh database
-- (in memory by default); it also runs as it is in the sqlite3 shell:
--   sqlite3 demo.db < tools/devbridge/demo/demo.sql
-- It holds related tables with primary and foreign keys (departments.parent_id
-- refers to its own table; departments and staff refer to each other, the
-- cycle broken by the nullable departments.head_id), indexes, a view, a
-- trigger, NULLs beside the text 'NULL', Unicode, integers beyond 2^53 and
-- near 2^63, and sensor_readings with 100,000 rows of 20 columns.
PRAGMA foreign_keys = ON;

CREATE TABLE departments (
  id        INTEGER PRIMARY KEY,
  name      TEXT NOT NULL UNIQUE,
  parent_id INTEGER REFERENCES departments (id),
  head_id   INTEGER REFERENCES staff (id) ON DELETE SET NULL
);

CREATE TABLE staff (
  id            INTEGER PRIMARY KEY,
  name          TEXT NOT NULL,
  email         TEXT UNIQUE,
  department_id INTEGER NOT NULL REFERENCES departments (id),
  nickname      TEXT,
  salary        NUMERIC(12,2),
  hired_on      TEXT NOT NULL DEFAULT '2024-01-01'
);

CREATE TABLE users (
  id         INTEGER PRIMARY KEY,
  name       TEXT NOT NULL,
  email      TEXT NOT NULL UNIQUE,
  country    TEXT,
  active     BOOLEAN NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);

CREATE TABLE products (
  id          INTEGER PRIMARY KEY,
  sku         TEXT NOT NULL UNIQUE,
  name        TEXT NOT NULL,
  price_cents INTEGER NOT NULL CHECK (price_cents >= 0),
  description TEXT
);

CREATE TABLE orders (
  id         INTEGER PRIMARY KEY,
  user_id    INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  status     TEXT NOT NULL DEFAULT 'new',
  ordered_at TEXT NOT NULL,
  note       TEXT
);

CREATE TABLE order_items (
  order_id    INTEGER NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  product_id  INTEGER NOT NULL REFERENCES products (id),
  quantity    INTEGER NOT NULL DEFAULT 1,
  price_cents INTEGER NOT NULL,
  PRIMARY KEY (order_id, product_id)
);

CREATE TABLE order_status_log (
  id         INTEGER PRIMARY KEY,
  order_id   INTEGER NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  old_status TEXT,
  new_status TEXT NOT NULL
);

CREATE TABLE big_numbers (
  id      INTEGER PRIMARY KEY,
  label   TEXT NOT NULL,
  exact   INTEGER,
  approx  REAL,
  as_text TEXT
);

CREATE INDEX idx_staff_department ON staff (department_id);
CREATE INDEX idx_orders_user_date ON orders (user_id, ordered_at);
CREATE INDEX idx_order_items_product ON order_items (product_id);

CREATE VIEW order_totals AS
  SELECT o.id AS order_id, u.name AS customer, o.status,
         SUM(i.quantity * i.price_cents) AS total_cents, COUNT(i.product_id) AS lines
  FROM orders o JOIN users u ON u.id = o.user_id LEFT JOIN order_items i ON i.order_id = o.id
  GROUP BY o.id, u.name, o.status;

CREATE TRIGGER trg_orders_status AFTER UPDATE OF status ON orders FOR EACH ROW
  WHEN OLD.status IS NOT NEW.status
BEGIN
  INSERT INTO order_status_log (order_id, old_status, new_status) VALUES (OLD.id, OLD.status, NEW.status);
END;

-- The cycle: departments first without heads, then staff, then the heads.
INSERT INTO departments (id, name, parent_id, head_id) VALUES
  (1, 'Head office', NULL, NULL),
  (2, 'Engineering', 1, NULL),
  (3, 'Platform', 2, NULL),
  (4, 'Sales', 1, NULL),
  (5, 'Recherche & Développement', 2, NULL);

INSERT INTO staff (id, name, email, department_id, nickname, salary, hired_on) VALUES
  (1, 'Ada Byrne', 'ada@example.com', 1, 'boss', 185000.00, '2019-03-01'),
  (2, 'Émile Laurent', 'emile@example.com', 2, NULL, 142500.50, '2020-06-15'),
  (3, 'Søren Kvist', 'soren@example.com', 3, 'NULL', 131000.00, '2021-01-04'),
  (4, '山田 花子', 'hanako@example.com', 3, '花', 128750.25, '2022-09-12'),
  (6, 'Илья Петров', 'ilya@example.com', 5, 'NULL', 120000.00, '2023-11-30');
INSERT INTO staff (id, name, email, department_id, salary) VALUES (5, 'Zoë O''Neill', NULL, 4, 99000.00);

UPDATE departments SET head_id = 1 WHERE id = 1;
UPDATE departments SET head_id = 2 WHERE id IN (2, 5);
UPDATE departments SET head_id = 3 WHERE id = 3;

INSERT INTO users (id, name, email, country, active, created_at) VALUES
  (1, 'Alice Martin', 'alice@example.com', 'FR', 1, '2024-01-05 09:12:00'),
  (2, 'Bob Okafor', 'bob@example.com', 'NG', 1, '2024-01-06 14:30:00'),
  (3, 'Chloé Dubois', 'chloe@example.com', NULL, 0, '2024-02-11 08:00:00'),
  (4, 'Dmitri Volkov', 'dmitri@example.com', 'NULL', 1, '2024-03-02 17:45:10'),
  (5, '佐藤 健', 'ken@example.jp', 'JP', 1, '2024-03-15 22:05:59'),
  (6, 'Fatima Zahra', 'fatima@example.ma', 'MA', 1, '2024-04-01 00:00:00'),
  (7, 'Gustav 🚀 Berg', 'gustav@example.se', 'SE', 1, '2024-04-20 12:00:00'),
  (8, 'Hannah Schmidt', 'hannah@example.de', 'DE', 0, '2024-05-05 05:05:05');

INSERT INTO products (id, sku, name, price_cents, description) VALUES
  (1, 'KB-001', 'Keyboard', 4999, 'Mechanical, 87 keys'),
  (2, 'MS-002', 'Mouse', 1999, NULL),
  (3, 'MN-003', 'Monitor 27″', 27900, 'IPS, 2560×1440'),
  (4, 'CB-004', 'Cable, USB-C', 999, 'NULL'),
  (5, 'CF-005', 'Café crème', 350, 'Line one
line two, with a comma and "quotes"');

INSERT INTO orders (id, user_id, status, ordered_at, note) VALUES
  (1, 1, 'paid', '2024-06-01 10:00:00', NULL),
  (2, 1, 'shipped', '2024-06-03 11:30:00', 'leave at the door'),
  (3, 2, 'new', '2024-06-04 09:15:00', NULL),
  (4, 5, 'paid', '2024-06-05 16:20:00', 'ギフト包装'),
  (5, 7, 'cancelled', '2024-06-06 08:00:00', 'NULL');

INSERT INTO order_items (order_id, product_id, quantity, price_cents) VALUES
  (1, 1, 1, 4999), (1, 2, 2, 1999), (2, 3, 1, 27900), (3, 4, 3, 999), (4, 5, 10, 350), (4, 1, 1, 4999);

UPDATE orders SET status = 'shipped' WHERE id = 1;

INSERT INTO big_numbers (id, label, exact, approx, as_text) VALUES
  (1, '2^53 + 1 (beyond a double)', 9007199254740993, 9007199254740993.0, '9007199254740993'),
  (2, '2^63 - 1 (largest 64-bit)', 9223372036854775807, NULL, '9223372036854775807'),
  (3, '-2^63 (smallest 64-bit)', -9223372036854775808, NULL, '-9223372036854775808'),
  (4, '2^63 - 2', 9223372036854775806, NULL, '9223372036854775806'),
  (5, 'one tenth', 0, 0.1, '0.1'),
  (6, 'largest double', NULL, 1.7976931348623157e308, '1.7976931348623157e308'),
  (7, '2^64 (only as text)', NULL, 18446744073709551616.0, '18446744073709551616'),
  (8, 'zero and NULL', 0, NULL, NULL);

-- 100,000 rows x 20 columns, made by a recursive CTE.
CREATE TABLE sensor_readings (
  id          INTEGER PRIMARY KEY,
  sensor      TEXT NOT NULL,
  recorded_at TEXT NOT NULL,
  status      TEXT,
  temp_c      REAL,
  humidity    REAL,
  pressure    REAL,
  wind_speed  REAL,
  wind_dir    INTEGER,
  rain_mm     REAL,
  battery     INTEGER,
  rssi        INTEGER,
  firmware    TEXT,
  site        TEXT,
  lat         REAL,
  lon         REAL,
  altitude_m  INTEGER,
  sample_no   INTEGER,
  flags       INTEGER,
  note        TEXT
);

WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 100000)
INSERT INTO sensor_readings
SELECT n,
       'sensor-' || printf('%03d', n % 250),
       datetime(1704067200 + n * 60, 'unixepoch'),
       CASE n % 97 WHEN 0 THEN NULL WHEN 1 THEN 'NULL' WHEN 2 THEN 'fault' ELSE 'ok' END,
       round(15 + (n % 200) / 10.0, 1),
       round(30 + (n * 7 % 600) / 10.0, 1),
       round(990 + (n * 13 % 400) / 10.0, 1),
       round((n * 3 % 250) / 10.0, 1),
       n * 37 % 360,
       CASE WHEN n % 11 = 0 THEN round((n % 50) / 10.0, 1) ELSE 0 END,
       100 - n % 100,
       -40 - n % 60,
       'v' || (1 + n % 3) || '.' || (n % 10),
       CASE n % 4 WHEN 0 THEN 'north' WHEN 1 THEN 'south' WHEN 2 THEN 'east' ELSE 'west' END,
       round(48 + (n % 1000) / 1000.0, 6),
       round(2 + (n * 7 % 1000) / 1000.0, 6),
       100 + n % 900,
       n,
       n % 16,
       CASE WHEN n % 1000 = 0 THEN 'checkpoint ' || n ELSE NULL END
FROM seq;
