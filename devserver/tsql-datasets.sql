-- Data sets for the CorvaneDb stand-in on the T-SQL engine: dev_load_demo and
-- dev_generate, as datasets.sql makes them for the PostgreSQL stand-in.  Both
-- replace everything in the database and are deterministic: the same call
-- always produces the same rows, object ids included.

-- 1..n, grown by doubling when a call needs more.
CREATE TABLE dev_numbers (i int NOT NULL PRIMARY KEY)
GO
CREATE PROCEDURE dev_ensure_numbers @n int AS
BEGIN
    SET NOCOUNT ON;
    IF NOT EXISTS (SELECT 1 FROM dev_numbers)
        INSERT INTO dev_numbers (i) VALUES (1);
    DECLARE @have int = (SELECT max(i) FROM dev_numbers);
    WHILE @have < @n
    BEGIN
        INSERT INTO dev_numbers (i) SELECT i + @have FROM dev_numbers;
        SET @have = @have * 2;
    END
END
GO

-- A deterministic, non-negative pseudo-random number for (i, salt).
CREATE FUNCTION dev_hash (@i bigint, @salt int) RETURNS int AS
BEGIN
    RETURN ABS(CHECKSUM(@i * 31 + @salt) % 2147483647);
END
GO

CREATE FUNCTION dev_guid (@kind varchar(40), @i bigint) RETURNS uniqueidentifier AS
BEGIN
    RETURN CONVERT(uniqueidentifier, HASHBYTES('MD5', 'pellandor-' + @kind + '-' + CONVERT(varchar(20), @i)));
END
GO

CREATE TABLE dev_first_names (n int NOT NULL PRIMARY KEY, name nvarchar(40) NOT NULL, stem nvarchar(40) NOT NULL)
GO
CREATE TABLE dev_last_names (n int NOT NULL PRIMARY KEY, name nvarchar(40) NOT NULL, stem nvarchar(40) NOT NULL)
GO
INSERT INTO dev_first_names (n, name, stem) VALUES
 (0,N'James',N'james'),(1,N'Mary',N'mary'),(2,N'John',N'john'),(3,N'Patricia',N'patricia'),(4,N'Robert',N'robert'),
 (5,N'Jennifer',N'jennifer'),(6,N'Michael',N'michael'),(7,N'Linda',N'linda'),(8,N'William',N'william'),
 (9,N'Elizabeth',N'elizabeth'),(10,N'David',N'david'),(11,N'Barbara',N'barbara'),(12,N'Richard',N'richard'),
 (13,N'Susan',N'susan'),(14,N'Joseph',N'joseph'),(15,N'Jessica',N'jessica'),(16,N'Thomas',N'thomas'),
 (17,N'Sarah',N'sarah'),(18,N'Charles',N'charles'),(19,N'Karen',N'karen'),(20,N'Mary Ann',N'maryann'),
 (21,N'Jean-Luc',N'jeanluc'),(22,N'Zoë',N'zoe'),(23,N'José',N'jose'),(24,N'Siobhán',N'siobhan'),
 (25,N'Ngozi',N'ngozi'),(26,N'Wei',N'wei'),(27,N'Priya',N'priya'),(28,N'Yuki',N'yuki'),(29,N'Søren',N'soren'),
 (30,N'Björn',N'bjorn'),(31,N'Fatima',N'fatima'),(32,N'Aoife',N'aoife'),(33,N'Lars',N'lars'),(34,N'Ingrid',N'ingrid')
GO
INSERT INTO dev_last_names (n, name, stem) VALUES
 (0,N'Smith',N'smith'),(1,N'Johnson',N'johnson'),(2,N'Williams',N'williams'),(3,N'Brown',N'brown'),
 (4,N'Jones',N'jones'),(5,N'Garcia',N'garcia'),(6,N'Miller',N'miller'),(7,N'Davis',N'davis'),(8,N'Lee',N'lee'),
 (9,N'Walker',N'walker'),(10,N'Smithson',N'smithson'),(11,N'Smythe',N'smythe'),(12,N'O''Brien',N'obrien'),
 (13,N'O''Connor',N'oconnor'),(14,N'D''Angelo',N'dangelo'),(15,N'Van der Berg',N'vanderberg'),
 (16,N'de la Cruz',N'delacruz'),(17,N'St. John',N'stjohn'),(18,N'MacDonald',N'macdonald'),(19,N'Müller',N'muller'),
 (20,N'Schröder',N'schroder'),(21,N'Øvergaard',N'overgaard'),(22,N'Kowalski',N'kowalski'),(23,N'Nowak',N'nowak'),
 (24,N'Chen',N'chen'),(25,N'Wang',N'wang'),(26,N'Patel',N'patel'),(27,N'Singh',N'singh'),(28,N'Okafor',N'okafor'),
 (29,N'Haddad',N'haddad'),(30,N'Cohen',N'cohen'),(31,N'Rossi',N'rossi'),(32,N'Dubois',N'dubois'),
 (33,N'Lefèvre',N'lefevre'),(34,N'Fischer',N'fischer'),(35,N'Smith-Jones',N'smithjones'),(36,N'Murphy',N'murphy'),
 (37,N'Kelly',N'kelly'),(38,N'Walsh',N'walsh'),(39,N'Ryan',N'ryan')
GO

CREATE TABLE dev_list_names (n int NOT NULL PRIMARY KEY, name nvarchar(60) NOT NULL)
GO
INSERT INTO dev_list_names (n, name) VALUES
 (0,N'Sales Team'),(1,N'Support'),(2,N'Engineering'),(3,N'Finance'),(4,N'Human Resources'),(5,N'Marketing'),
 (6,N'Operations'),(7,N'Logistics'),(8,N'Facilities'),(9,N'Legal'),(10,N'Procurement'),(11,N'IT Helpdesk'),
 (12,N'Customer Care'),(13,N'Billing'),(14,N'Quality Assurance'),(15,N'Security'),(16,N'Research'),
 (17,N'Training'),(18,N'Nursing'),(19,N'Dispatch'),(20,N'Warehouse'),(21,N'Front Office'),(22,N'Management'),
 (23,N'Night Shift'),(24,N'Day Shift'),(25,N'Field Service')
GO
CREATE TABLE dev_list_sites (n int NOT NULL PRIMARY KEY, name nvarchar(20) NOT NULL)
GO
INSERT INTO dev_list_sites (n, name) VALUES
 (0,N''),(1,N'North'),(2,N'South'),(3,N'East'),(4,N'West'),(5,N'Central'),(6,N'HQ'),(7,N'Berlin'),(8,N'Dublin'),
 (9,N'Leeds'),(10,N'Oslo'),(11,N'Tier 2'),(12,N'Managers')
GO

-- Replaces all data with generated rows.
--   @subscribers       number of generated subscribers
--   @lists             number of lists, the big list included
--   @big_list_members  members of the list 'Bench_Big_List' (0: no such list)
--   @max_members       every other list gets 0..@max_members members
--   @demo              adds hand-written rows (administrator, '100% Support',
--                      system call handlers, an undeletable list, ...)
-- Subscribers: every 53rd has no DirectoryID, every 97th (offset 41) has no
-- call handler row.  Lists: every 23rd has no DirectoryID.  Members are always
-- subscribers with a DirectoryID.
CREATE PROCEDURE dev_fill @subscribers int, @lists int, @big_list_members int, @max_members int, @demo bit AS
BEGIN
    SET NOCOUNT ON;
    -- All or nothing: a load that fails leaves the data and the keys as they were.
    SET XACT_ABORT ON;
    BEGIN TRANSACTION;
    -- The rows load without the keys and indexes, which are made again at the end (dev_keys).
    -- The per-row expressions are written out here, not called as dev_hash and dev_guid: a
    -- function call costs this engine several microseconds a row, a minute at a million rows.
    EXEC dev_keys 0;
    TRUNCATE TABLE list_member;
    TRUNCATE TABLE distribution_list;
    TRUNCATE TABLE subscriber;
    TRUNCATE TABLE call_handler;
    EXEC dev_reset;
    DECLARE @firsts int = (SELECT count(*) FROM dev_first_names);
    DECLARE @lasts int = (SELECT count(*) FROM dev_last_names);
    DECLARE @depts int = (SELECT count(*) FROM dev_list_names);
    DECLARE @sites int = (SELECT count(*) FROM dev_list_sites);
    DECLARE @plain int = @lists - CASE WHEN @big_list_members > 0 THEN 1 ELSE 0 END;
    IF @plain < 0 SET @plain = 0;
    DECLARE @most int = CASE WHEN @subscribers > @plain THEN @subscribers ELSE @plain END;
    EXEC dev_ensure_numbers @most;
    EXEC dev_ensure_numbers 100;

    -- Extensions: 4 digits as long as they suffice, a permutation of them.
    DECLARE @width int = 4;
    WHILE 9 * POWER(CONVERT(bigint, 10), @width - 1) < @subscribers + 5
        SET @width = @width + 1;
    DECLARE @base bigint = POWER(CONVERT(bigint, 10), @width - 1);
    DECLARE @span bigint = 9 * @base;

    -- dbo.dev_guid('ch', i)
    INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
    SELECT CONVERT(uniqueidentifier, HASHBYTES('MD5', 'pellandor-ch-' + CONVERT(varchar(20), CONVERT(bigint, i)))),
           CONVERT(nvarchar(40), @base + (i * CONVERT(bigint, 3847)) % @span)
      FROM dev_numbers WHERE i <= @subscribers AND i % 97 <> 41;

    -- Names and types: dbo.dev_hash(i, 1), (i, 2) and (i, 3).
    SELECT n.i, fn.name AS f, ln.name AS l,
           CASE WHEN n.i % 97 = 0 THEN fn.stem + N'_' + ln.stem ELSE LEFT(fn.stem, 1) + ln.stem END AS stem,
           CASE WHEN n.t < 12 THEN 1 WHEN n.t < 18 THEN 3 WHEN n.t = 18 THEN 2
                WHEN n.i % 2 = 0 THEN 4 ELSE 5 END AS type
      INTO #dev_gen
      FROM (SELECT i, ABS(CHECKSUM(CONVERT(bigint, i) * 31 + 1) % 2147483647) % @firsts AS fi,
                      ABS(CHECKSUM(CONVERT(bigint, i) * 31 + 2) % 2147483647) % @lasts AS li,
                      ABS(CHECKSUM(CONVERT(bigint, i) * 31 + 3) % 2147483647) % 20 AS t
              FROM dev_numbers WHERE i <= @subscribers) n
      JOIN dev_first_names fn ON fn.n = n.fi
      JOIN dev_last_names ln ON ln.n = n.li;

    -- dbo.dev_guid('sub', i), ('dir', i) and ('ch', i)
    INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                            directory_id, call_handler_object_id, subscriber_type)
    SELECT CONVERT(uniqueidentifier, HASHBYTES('MD5', 'pellandor-sub-' + CONVERT(varchar(20), CONVERT(bigint, g.i)))),
           g.stem + CASE WHEN g.rn > 1 THEN CONVERT(nvarchar(12), g.rn) ELSE N'' END,
           g.f + N' ' + g.l, g.f, g.l,
           CASE WHEN g.i % 53 <> 0
                THEN lower(CONVERT(nvarchar(36), CONVERT(uniqueidentifier,
                         HASHBYTES('MD5', 'pellandor-dir-' + CONVERT(varchar(20), CONVERT(bigint, g.i)))))) END,
           CONVERT(uniqueidentifier, HASHBYTES('MD5', 'pellandor-ch-' + CONVERT(varchar(20), CONVERT(bigint, g.i)))),
           g.type
      FROM (SELECT i, f, l, stem, type, ROW_NUMBER() OVER (PARTITION BY stem ORDER BY i) AS rn FROM #dev_gen) g;
    DROP TABLE #dev_gen;

    IF @demo = 1
    BEGIN
        INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
        SELECT dbo.dev_guid('ch', @subscribers + i), CONVERT(nvarchar(40), @base + ((@subscribers + i) * CONVERT(bigint, 3847)) % @span)
          FROM dev_numbers WHERE i <= 5;
        INSERT INTO subscriber (subscriber_object_id, alias, display_name, first_name, last_name,
                                directory_id, call_handler_object_id, subscriber_type)
        SELECT dbo.dev_guid('sub', @subscribers + v.k), v.a, v.d, v.f, v.l,
               lower(CONVERT(nvarchar(36), dbo.dev_guid('dir', @subscribers + v.k))),
               dbo.dev_guid('ch', @subscribers + v.k), v.t
          FROM (VALUES (1, N'admin', N'System Administrator', N'System', N'Administrator', 1),
                       (2, N'support100', N'100% Support', N'Support', N'Desk', 1),
                       (3, N'svc_fax', N'Fax_Gateway', N'Fax', N'Gateway', 2),
                       (4, N'svc_ivr', N'IVR_Router', N'Ivr', N'Router', 5),
                       (5, N'frontdesk', N'Front Desk', N'Front', N'Desk', 3)) AS v(k, a, d, f, l, t);
        -- Call handlers of the system itself, which belong to no subscriber.
        INSERT INTO call_handler (call_handler_object_id, dtmf_access_id)
        VALUES (dbo.dev_guid('ch-system', 1), N'0'), (dbo.dev_guid('ch-system', 2), N'411'),
               (dbo.dev_guid('ch-system', 3), NULL);
    END

    -- Lists: department x site names, in an order that mixes departments;
    -- names repeat with a number once all combinations are used.
    DECLARE @combos int = @depts * @sites;
    INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)
    SELECT dbo.dev_guid('list', q.j), REPLACE(REPLACE(q.name, N' ', N'_'), N'''', N''), q.name,
           CASE WHEN q.j % 23 <> 0 THEN lower(CONVERT(nvarchar(36), dbo.dev_guid('listdir', q.j))) END
      FROM (SELECT p.j, LTRIM(RTRIM(d.name + N' ' + s.name))
                        + CASE WHEN p.j > @combos THEN N' ' + CONVERT(nvarchar(12), (p.j - 1) / @combos + 1) ELSE N'' END AS name
              FROM (SELECT i AS j, ((i - 1) * 7) % @combos AS c FROM dev_numbers WHERE i <= @plain) p
              JOIN dev_list_names d ON d.n = p.c / @sites
              JOIN dev_list_sites s ON s.n = p.c % @sites) q;

    IF @demo = 1
        INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id, undeletable)
        VALUES (dbo.dev_guid('list-all', 0), N'All_Subscribers', N'All Subscribers',
                lower(CONVERT(nvarchar(36), dbo.dev_guid('listdir-all', 0))), 1),
               (dbo.dev_guid('list-director', 0), N'Directors_Office', N'Director''s Office',
                lower(CONVERT(nvarchar(36), dbo.dev_guid('listdir-director', 0))), 0),
               (dbo.dev_guid('list-club', 0), N'100_Club', N'100% Club',
                lower(CONVERT(nvarchar(36), dbo.dev_guid('listdir-club', 0))), 0);

    -- Members of the j-th list: subscribers 1 + (j * 7919 + k * 7) mod n for k below
    -- its count (7 being prime to n, they are distinct); never one without a
    -- DirectoryID.
    IF @subscribers > 0
        INSERT INTO list_member (list_id, subscriber_object_id)
        SELECT DISTINCT l.id, CONVERT(uniqueidentifier, HASHBYTES('MD5', 'pellandor-sub-'
                   + CONVERT(varchar(20), CONVERT(bigint, 1 + (l.j * 7919 + (k.i - 1) * 7) % @subscribers))))
          FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS j FROM distribution_list) l
          JOIN dev_numbers k ON k.i <= dbo.dev_hash(l.j, 5) % (@max_members + 1) AND k.i <= @subscribers
         WHERE (1 + (l.j * 7919 + (k.i - 1) * 7) % @subscribers) % 53 <> 0;

    IF @big_list_members > 0
    BEGIN
        INSERT INTO distribution_list (system_dlist_object_id, alias, display_name, directory_id)
        VALUES (dbo.dev_guid('list-big', 0), N'Bench_Big_List', N'Bench Big List',
                lower(CONVERT(nvarchar(36), dbo.dev_guid('listdir-big', 0))));
        DECLARE @big bigint = SCOPE_IDENTITY();
        INSERT INTO list_member (list_id, subscriber_object_id)
        SELECT TOP (@big_list_members) @big, subscriber_object_id
          FROM subscriber WHERE directory_id IS NOT NULL ORDER BY subscriber_object_id;
    END

    EXEC dev_keys 1;
    COMMIT;
END
GO

-- The benchmark data set; see dev_fill.  Other lists get 0..5 members.
CREATE PROCEDURE dev_generate @subscribers int, @lists int, @big_list_members int AS
    EXEC dev_fill @subscribers, @lists, @big_list_members, 5, 0
GO

-- The demo data set: ~3,000 subscribers, ~300 lists of 0..60 members.
CREATE PROCEDURE dev_load_demo AS
    EXEC dev_fill 3000, 300, 0, 60, 1
GO
